#include "app/app_delegate.h"
#include "app/bundle_resources.h"
#include "app/launch_arguments.h"
#include "platform/display_loss.h"
#include "platform/platform.h"
#include "platform/preferences_recovery.h"
#include "platform/session_platform.h"
#include "platform/single_instance.h"
#include "platform/startup_notification.h"
#include "platform/termination_signals.h"
#include "platform/window_activation.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>

#include <cstdio>

namespace {

// Serves as both the desktop file name and the single-instance identity, so changing it affects
// window matching and how copies find each other.
const QString kApplicationId = QStringLiteral("org.vellicue.VellicuePro");

QStringList argumentList(int argc, char **argv)
{
    // QCoreApplication::arguments() needs an application object, and this list is wanted before
    // there is one.
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString platformName = platformForSession(QProcessEnvironment::systemEnvironment(), argumentList(argc, argv));
    ApplicationArguments qtArguments(argc, argv, platformName);
    const QByteArray startupId = StartupNotification::launchId(); // before Qt takes it
    const QByteArray activationToken = WindowActivation::launchToken();
    QApplication app(qtArguments.argc(), qtArguments.argv());
    QApplication::setApplicationName(QStringLiteral("vellicue-pro"));
    QApplication::setOrganizationName(QStringLiteral("vellicue"));
    QApplication::setApplicationVersion(QStringLiteral(VELLICUE_VERSION));
    // The desktop knows the program by its desktop file and its window
    // class (WM_CLASS: the program's file name and the application name, as
    // the desktop file's StartupWMClass says), so no display name is set:
    // Qt would add it to every window title.
    QGuiApplication::setDesktopFileName(kApplicationId);

    // As bytes: Qt's own strings of them would lose what is not UTF-8 in a file's name.
    const LaunchArguments launch =
        parseLaunchArguments(argumentBytes(qtArguments.argc(), qtArguments.argv()), workingDirectoryBytes());
    if (launch.mode == LaunchArguments::Mode::Print || launch.mode == LaunchArguments::Mode::Invalid) {
        const bool printed = launch.mode == LaunchArguments::Mode::Print;
        std::fputs(qPrintable(launch.text), printed ? stdout : stderr);
        return printed ? 0 : 1;
    }

    // Before anything opens the camera or reads the settings: a copy that
    // runs already takes this launch's request, and this one ends.
    // The running copy brings its windows forward with this launch's id and
    // token, and completes the launch's feedback when it takes the request.
    LaunchRequest request = launch.request;
    request.platformData.insert(WindowActivation::launchPlatformData(startupId, activationToken));
    SingleInstance instance(kApplicationId, QDBusConnection::sessionBus(), SingleInstance::userRuntimeDirectory());
    const SingleInstance::Outcome outcome =
        launch.mode == LaunchArguments::Mode::Quit ? instance.forward(request) : instance.claimOrForward(request);
    switch (outcome) {
    case SingleInstance::Outcome::Forwarded:
    case SingleInstance::Outcome::NoneRunning:
        return 0;
    case SingleInstance::Outcome::Failed:
        SyslogLog().line(QStringLiteral("Another copy is running but did not answer: %1").arg(instance.errorString()));
        return 1;
    case SingleInstance::Outcome::Primary:
        break;
    }

    initBundleResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/vellicue-pro.svg")));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    Platform platform = Platform::system();
    if (!platformName.isEmpty())
        platform.log->line(QStringLiteral("Wayland session: running through XWayland (%1), so that windows keep "
                                          "their places and the teleprompter stays above other windows")
                               .arg(platformName));
    if (!instance.errorString().isEmpty())
        platform.log->line(QStringLiteral("Later launches cannot reach this copy: %1").arg(instance.errorString()));
    const RunStore settings = openRunStore(Preferences::standardFilePath());
    if (!settings.problem.isEmpty())
        platform.log->line(settings.problem);
    AppDelegate delegate(platform, *settings.store);

    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &delegate, &AppDelegate::quitApplication);
    // The X server's loss ends the program from inside the event loop, where
    // no quit can run: the termination steps run there, without a loop.
    const DisplayLoss displayLoss([&delegate] { delegate.applicationWillTerminateAtOnce(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    // Once the termination steps are done, the next launch may run.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::release);
    QObject::connect(&instance, &SingleInstance::received, &delegate, &AppDelegate::launchRequested);
    if (launch.request.kind == LaunchRequest::Kind::Open)
        instance.post(launch.request);

    // The set-up and the launch run inside the event loop, so that a quit
    // asked while they wait (an alert, a pause, a dialog) ends that loop.
    // Posted before the loop takes any request or signal: a quit's end of
    // the loop, posted later, comes after the set-up, so the termination
    // steps never save settings that were not loaded. Files wait for the
    // launch, alerts included, to finish; a quit and a call for the windows
    // do not.
    QMetaObject::invokeMethod(
        &delegate,
        [&] {
            delegate.awakeFromNib();
            instance.acceptWindowRequests();
            delegate.applicationDidFinishLaunching();
            instance.acceptRequests();
        },
        Qt::QueuedConnection);
    return app.exec();
}
