#include "app/app_delegate.h"
#include "app/bundle_resources.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "platform/termination_signals.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vellicue-pro"));
    QApplication::setOrganizationName(QStringLiteral("vellicue"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vellicue Pro"));
    QApplication::setApplicationVersion(QStringLiteral(VELLICUE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vellicue.VellicuePro"));
    initBundleResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/vellicue-pro.svg")));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    Platform platform = Platform::system();
    Preferences defaults(Preferences::standardFilePath());
    AppDelegate delegate(platform, defaults);

    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app, &QCoreApplication::quit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    delegate.awakeFromNib();
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
