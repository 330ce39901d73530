// The controller's capture side: the saving folder, the choice of devices,
// and recording with the test picture and tone standing in for devices.
#include "app/app_delegate.h"
#include "capture/capture_session.h"
#include "capture/dated_name.h"
#include "capture/folder_bookmark.h"
#include "capture/movie_compaction.h"
#include "capture/movie_file_output.h"
#include "capture/preview_view.h"
#include "capture/required_elements.h"
#include "capture/saving_folder.h"
#include "capture/take_compaction.h"
#include "capture/take_journal.h"
#include "panel/ambrel_qx_panel.h"
#include "platform/preferences.h"
#include "support/controller_fixture.h"
#include "support/file_size_limit.h"
#include "support/small_disk.h"
#include "support/test_platform.h"
#include "teleprompter/color_well.h"
#include "teleprompter/countdown_state.h"
#include "teleprompter/font_panel.h"
#include "teleprompter/scroll_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimeZone>
#include <optional>

using namespace std::chrono_literals;

namespace {

// The title outfolderButton carries while no folder is in use. Tests compare against it, and
// recordWithoutFolderAsksForOne also writes it to the button to put the controller into that
// state.
const QString kNoFolder = QStringLiteral("click to select video saving folder");
// Compared word for word with what the scripted dialogs recorded, so its spelling has to stay the
// same as the program's own text.
const QString kChooserRequest = QStringLiteral("Please double click and slect folder|use it as saving folder");
const QString kMissingFolderText = QStringLiteral(
    "Currently, there is no saving folder or maybe your selected saving folder has been deleted permanently.\n\n"
    "Please select a saving folder for all your video files from the coming dialog.\n"
    "You can change it at any time from Settings menu or by simply clicking \n"
    "' \u25B6\uFE0E toggle capture preferences' button.\n");
// Matched in full against the alert's informativeText. The U+FE0E after the triangle asks for the
// plain text form of the character and is part of the comparison, so it must be kept when this
// string is edited.
const QString kHardwareText = QStringLiteral(
    "Please select the video and audio device by clicking the '\u25B6\uFE0EToggle Capture Control', as this is "
    "the first time of app running or any of your hardware was changed.\n\nActually we had added all devices we "
    "can find and listed them there in detail. The first device will be selected automatically the next time you "
    "start the app.\n");

// Upper limits rather than pauses: the waits that use them return as soon as their condition
// holds, so a large value costs time only when a test is about to fail.
constexpr int kFrameWaitMs = 20000;
constexpr int kFinishWaitMs = 20000;

// Starts from the test source of the given kind, so a session can really run it, and replaces just
// the name that the device lists and the stored choice go by.
CaptureDevice named(MediaKind kind, const QString &name)
{
    CaptureDevice device = CaptureDevice::testSource(kind);
    device.localizedName = name;
    return device;
}

// Keeps the order of the names, because tests rely on a device's position as its index in the
// pop-ups: with {"Cam A", "Cam B"}, Cam B is index 1.
DeviceLists devices(const QStringList &cameras, const QStringList &microphones)
{
    DeviceLists lists;
    for (const QString &name : cameras)
        lists.cameras.append(named(MediaKind::Video, name));
    for (const QString &name : microphones)
        lists.microphones.append(named(MediaKind::Audio, name));
    return lists;
}

// A later run's store; the camera reminder suppressed unless told.
QByteArray store(const QByteArray &extra = {})
{
    // The extra settings are whole "key=value" lines, each ending in a newline, appended after the
    // iIphone line. A test that needs another iIphone value calls laterRunStore directly, as
    // cameraReminder does.
    return laterRunStore("iIphone=1\n" + extra);
}

// Returns a setup step for ControllerFixture. The folder name is captured by value, so the step
// may outlive the argument, and the bookmark is created when the step runs, not when bookmarkTo is
// called.
std::function<void(Preferences &)> bookmarkTo(const QString &folder)
{
    return [folder](Preferences &p) {
        p.setData(SettingKey::Data, FolderBookmark::create(folder));
        p.synchronize();
    };
}

// Reduces the recorded alerts to their message texts in the order shown, so one comparison checks
// which alerts came, how many there were and in what order.
QStringList messages(const ScriptedAlerts &alerts)
{
    QStringList texts;
    for (const AlertRequest &request : alerts.shown)
        texts.append(request.messageText);
    return texts;
}

// Reads the text colour from the palette. Red on activeButton marks a device choice that has been
// stored but not yet applied with that button.
QColor titleColor(QPushButton *button)
{
    return button->palette().color(QPalette::ButtonText);
}

// QIcon has no equality operator, so both icons are rendered at the same size and their pixels are
// compared.
bool showsImage(const QPushButton *button, const QString &image)
{
    return button->icon().pixmap(32).toImage() == QIcon(image).pixmap(32).toImage();
}

// Lets the program handle what has happened so far: posted work runs in
// the order it was posted, so everything posted before this has run.
bool settle()
{
    bool reached = false;
    // A queued call returns at once and runs only from the event loop, behind everything already
    // posted to the application object's thread at normal priority. A direct call would set the
    // flag at once and prove nothing.
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    // Gives false if the posted call has not run within five seconds, so callers wrap settle in
    // QVERIFY instead of going on with work still pending.
    return QTest::qWaitFor([&reached] { return reached; }, 5000);
}

// Environment variables set for a scope; the earlier values come back.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    // A copy would hold the same saved values and restore them a second time, possibly over a
    // later change, so copying is ruled out.
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            // An empty optional means the variable did not exist before, so it is removed again.
            // Setting it to an empty text would leave it defined, which programs can tell from
            // absent.
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }

    void set(const char *name, const QString &value)
    {
        // Only the first set of a name saves the value. If HOME was /a and is set to /b and then
        // /c, the saved value stays /a and that is what comes back. qEnvironmentVariableIsSet is
        // asked first because qgetenv returns an empty array both for an unset and for an empty
        // variable.
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value.toLocal8Bit());
    }

private:
    // Keyed by variable name; the value is what the variable held before this object first changed
    // it, or nullopt if it was not set.
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

// Closes every window of the program on screen but one.
void closeWindowsBut(const QWidget *spared)
{
    // Hidden windows are left alone, so only those on screen receive a close event. Passing
    // nullptr spares none of them.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != spared && window->isVisible())
            window->close();
    }
}

// A launched controller whose session runs on the test picture and tone at a
// small size, with a saving folder of its own.
struct Rig {
    // The launch and the start of the session are separate steps here. The stored bookmark and the
    // suppressed reminder leave the hardware alert as the one alert of the launch, and "Later"
    // keeps it from starting the devices. That leaves room to set the picture size before
    // startRunningDevices.
    explicit Rig(const QByteArray &extra = {})
        : f(store(extra), bookmarkTo(folder.path()))
        , c(*f.controller)
    {
        // Set before the launch, because the launch itself asks for the device lists.
        f.test.devices->lists = [] { return devices({"Test Picture"}, {"Test Tone"}); };
        f.test.alerts->answers.push_back({kAlertSecondButtonReturn, false}); // "Later"
        c.applicationDidFinishLaunching();
        // The session exists only once the launch has got far enough to create it, so this line
        // cannot move above applicationDidFinishLaunching. It comes before startRunningDevices so
        // that the session runs at the small size from its start.
        c.session->setVideoSizeLimit(QSize(320, 240));
        c.startRunningDevices();
    }
    // Runs while the fixture and the folder still exist, since members are destroyed after the
    // destructor body. A test may already have called applicationWillTerminate itself, as
    // quittingWhileRecordingKeepsTheFile does, so it has to bear a second call.
    ~Rig() { c.applicationWillTerminate(); }

    // RECORD, until some picture and sound reached the file.
    bool record()
    {
        // The button doubles as the state: if it does not read STOP after the press, no take
        // began, and record fails at once instead of waiting out the time limit. Ten frames and
        // five buffers are asked for so that both tracks have content before a test goes on.
        c.recordingAndStop(c.recordButton);
        return c.recordButton->text() == QLatin1String("STOP")
               && QTest::qWaitFor(
                   [this] {
                       const RecordingStats stats = c.movieFileOutput->stats();
                       return stats.videoFrames >= 10 && stats.audioBuffers >= 5;
                   },
                   kFrameWaitMs);
    }
    // STOP, until the finish report has been handled.
    bool stop()
    {
        // QSignalSpy::wait counts only a signal that arrives while it is waiting. It works here
        // because the finish report comes through the event loop, after recordingAndStop has
        // returned; a report delivered inside that call would make stop fail.
        QSignalSpy finished(&c, &AppDelegate::recordingFinished);
        c.recordingAndStop(c.recordButton);
        return finished.wait(kFinishWaitMs);
    }
    // Sorted by name, so a test can compare the whole list. The take "x-2.mov" comes before
    // "x.mov" because '-' sorts before '.'.
    QStringList movies() const { return QDir(folder.path()).entryList({"*.mov"}, QDir::Files, QDir::Name); }

    // Declaration order matters: members are initialised from top to bottom, so the folder exists
    // when f stores a bookmark to it, and f exists when c is bound to its controller. Destruction
    // runs the other way, and the folder is removed last.
    QTemporaryDir folder;
    ControllerFixture f;
    AppDelegate &c;
};

} // namespace

// Qt Test runs each private slot as a test, once for each row that the slot of the same name with
// _data added supplies. Tests that need a running session build a Rig; those that look at the
// launch, the alerts or the stored settings build a ControllerFixture and script its devices and
// answers before calling the controller.
class TestRecordingController : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot first and skips all the others if it fails, so an incomplete
    // GStreamer installation gives one clear message instead of many timeouts.
    void initTestCase() { QVERIFY2(missingElements().isEmpty(), "GStreamer elements missing"); }

    // With the countdown on, RECORD shows 3, 2, 1 and the take starts after the last.
    void recordingWaitsForTheCountdown()
    {
        Rig r("iCountdown=1\n");
        AppDelegate &c = r.c;
        QVERIFY(r.f.countdown().countdownCheck->isChecked());
        QStringList shown;
        // Drops the waits recorded during the launch, so that the first entries below belong to
        // the countdown.
        r.f.test.runLoop->waits.clear();
        // Called from inside each wait of the controller, which is the one moment when the number
        // on the overlay can be seen. A failed check in here leaves just the lambda, but the test
        // is still marked as failed.
        r.f.test.runLoop->during = [&] {
            shown << c.myScroll->overlay();
            QVERIFY(!c.movieFileOutput->isRecording());
            QCOMPARE(c.recordButton->text(), QStringLiteral("RECORD"));
        };
        QVERIFY(r.record());
        // The list it writes to is declared after the rig and so is destroyed before it, while the
        // rig's destructor still runs the termination steps. Clearing the hook keeps a late wait
        // from reaching a dead object, and keeps waits after the start out of the list.
        r.f.test.runLoop->during = {};
        QCOMPARE(shown, (QStringList{"3", "2", "1"}));
        // Looks at the first three waits alone, one second for each number, so the controller may
        // wait for other reasons once the take has begun.
        QCOMPARE(r.f.test.runLoop->waits.mid(0, 3),
                 (QList<std::chrono::milliseconds>(3, std::chrono::milliseconds(1000))));
        QVERIFY(c.myScroll->overlay().isEmpty());
        QVERIFY(r.stop());
    }

    // A quit cuts the countdown short, and no take starts after it.
    void quitCutsTheCountdownShort()
    {
        Rig r("iCountdown=1\n");
        AppDelegate &c = r.c;
        r.f.test.runLoop->waits.clear();
        // Quits during the first of the three seconds. A single recorded wait afterwards shows
        // that the other two were skipped rather than counted down in silence.
        r.f.test.runLoop->during = [&c] { c.quitApplication(); };
        c.recordingAndStop(c.recordButton);
        QCOMPARE(r.f.test.runLoop->waits.size(), 1);
        QCOMPARE(c.recordButton->text(), QStringLiteral("RECORD"));
        QVERIFY(!c.movieFileOutput->isRecording());
        QVERIFY(c.myScroll->overlay().isEmpty());
        // A take started by posted work would not show until the event loop ran, so that work gets
        // its turn before the folder is checked.
        QVERIFY(settle());
        QVERIFY(r.movies().isEmpty());
    }

    // A quit while the launch waits on an alert or a pause answers it as
    // dismissed and leaves the rest of the launch undone: no folder chooser,
    // no devices, no more alerts. The termination steps follow as ever.
    void quitDuringTheLaunchLeavesTheRestUndone_data()
    {
        QTest::addColumn<QString>("quitAt"); // an alert's message, or "pause" for the wait before the chooser
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("beeps");
        const QString reminder = QStringLiteral("important Feature Reminder");
        const QString missing = QStringLiteral("File saving folder not selected");
        // The expected alerts build up along the launch: a quit at the reminder leaves one alert
        // and no beep, while a quit at or after the missing-folder alert leaves two alerts and the
        // one beep that goes with the second.
        QTest::newRow("camera reminder") << reminder << QStringList{reminder} << 0;
        QTest::newRow("missing-folder alert") << missing << QStringList{reminder, missing} << 1;
        QTest::newRow("pause before the chooser") << "pause" << QStringList{reminder, missing} << 1;
    }

    void quitDuringTheLaunchLeavesTheRestUndone()
    {
        QFETCH(QString, quitAt);
        QFETCH(QStringList, shown);
        QFETCH(int, beeps);
        // A later run whose saving folder is gone, the camera reminder not suppressed.
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        // Set as soon as the controller asks for the device lists, so a launch that goes on past
        // the quit is noticed even if it then shows nothing.
        bool discovered = false;
        f.test.devices->lists = [&discovered] {
            discovered = true;
            return devices({"Test Picture"}, {"Test Tone"});
        };
        // Runs while the alert is up, so the quit arrives in the middle of the launch, with
        // applicationDidFinishLaunching still on the call stack.
        f.test.alerts->during = [&](const AlertRequest &alert) {
            if (alert.messageText == quitAt)
                c.quitApplication();
        };
        f.test.runLoop->during = [&] {
            if (quitAt == u"pause")
                c.quitApplication();
        };

        c.applicationDidFinishLaunching();

        QCOMPARE(f.test.termination->requests, 1);
        QCOMPARE(messages(*f.test.alerts), shown);
        QCOMPARE(f.test.sound->beeps, beeps);
        QVERIFY(f.test.dialogs->requests.isEmpty());
        QVERIFY(!discovered);
        // No session was created, so the termination steps that follow must manage without one.
        QVERIFY(!c.session);
        c.applicationWillTerminate();
        QVERIFY(Preferences(f.path).contains(SettingKey::VerticalSpeed));
    }

    // --- Saving folder -------------------------------------------------

    void launchRestoresOrAsksForTheFolder_data()
    {
        QTest::addColumn<QString>("stored"); // "folder", "deleted", "damaged", "" for none
        QTest::addColumn<bool>("prompted");
        // The number of folder accesses begun at launch. A bookmark that can be read counts as one
        // even if its folder is gone or is a plain file; a damaged or absent bookmark counts as
        // none. The same number of stops is expected at termination.
        QTest::addColumn<int>("startCount");
        QTest::newRow("stored folder exists") << "folder" << false << 1;
        QTest::newRow("nothing stored") << "" << true << 0;
        QTest::newRow("folder deleted since") << "deleted" << true << 1;
        QTest::newRow("stored folder is a file") << "file" << true << 1;
        QTest::newRow("damaged bookmark") << "damaged" << true << 0;
    }

    void launchRestoresOrAsksForTheFolder()
    {
        QFETCH(QString, stored);
        QFETCH(bool, prompted);
        QFETCH(int, startCount);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Movies");
        QVERIFY(QDir().mkpath(folder));
        QByteArray data;
        // The bookmark is made while the folder is there, and only then is the folder removed,
        // which gives a sound bookmark to a place that no longer exists.
        if (stored == "folder" || stored == "deleted")
            data = FolderBookmark::create(folder);
        if (stored == "deleted")
            QVERIFY(QDir(folder).removeRecursively());
        if (stored == "file") {
            QFile file(dir.filePath("plain"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            data = FolderBookmark::create(file.fileName());
        }
        if (stored == "damaged") {
            data = FolderBookmark::create(folder);
            // Flips one bit of the middle byte. The length stays the same and the content is
            // certain to differ, so the damage can be noticed only by looking at the data itself.
            data[data.size() / 2] = char(data[data.size() / 2] ^ 0x20);
        }
        ControllerFixture f(store(), [&](Preferences &p) {
            if (!data.isEmpty())
                p.setData(SettingKey::Data, data);
        });
        AppDelegate &c = *f.controller;
        // With no devices the hardware alert comes in every row, which gives the expected beeps
        // and messages below a fixed last entry.
        f.test.devices->lists = [] { return DeviceLists{}; };
        // In the prompted rows the first answer goes to the folder alert and the second, "Later",
        // to the hardware alert. When the folder is restored the hardware alert takes the first
        // answer, and accepting starts nothing because no device is listed.
        f.test.alerts->answers = {{kAlertFirstButtonReturn, false}, {kAlertSecondButtonReturn, false}};
        // The counter is shared by the whole process and other tests add to it, so only the
        // difference from here on means anything.
        const qint64 stopsBefore = FolderAccess::stops();
        f.test.runLoop->waits.clear();

        c.applicationDidFinishLaunching();

        QCOMPARE(c.startCount, startCount);
        // The hardware check comes last and beeps on its own: no devices here.
        if (prompted) {
            QCOMPARE(c.outfolderButton->text(), kNoFolder);
            // One beep for the missing folder and one for the hardware check; the branch below has
            // just the second.
            QCOMPARE(f.test.sound->beeps, 2);
            QCOMPARE(messages(*f.test.alerts), QStringList({"File saving folder not selected", "Hardware Selection"}));
            const AlertRequest &alert = f.test.alerts->shown.first();
            QCOMPARE(alert.informativeText, kMissingFolderText);
            QCOMPARE(alert.buttons, QStringList{"Got it"});
            QCOMPARE(f.test.runLoop->waits.count(200ms), 1); // between the alert and the chooser
            QCOMPARE(f.test.dialogs->requests, QStringList{kChooserRequest});
        } else {
            QCOMPARE(c.outfolderButton->text(), folder);
            QCOMPARE(f.test.sound->beeps, 1);
            QCOMPARE(messages(*f.test.alerts), QStringList{"Hardware Selection"});
            QVERIFY(f.test.dialogs->requests.isEmpty());
            QCOMPARE(f.test.runLoop->waits.count(200ms), 0);
        }
        // A bookmark that does not lead to a folder stays for the next launch.
        QCOMPARE(Preferences(f.path).dataForKey(SettingKey::Data), data);

        c.applicationWillTerminate();
        // Each access begun at launch is ended exactly once at termination, including one whose
        // bookmark led to no usable folder.
        QCOMPARE(FolderAccess::stops() - stopsBefore, qint64(startCount));
    }

    void choosingAFolder_data()
    {
        QTest::addColumn<QString>("answer");        // "<none>": the panel cancelled; relative to a temporary folder
        QTest::addColumn<int>("confirmation");      // -1: no confirmation expected
        QTest::addColumn<QString>("expectedTitle"); // relative; "" for no folder
        QTest::addColumn<bool>("stored");
        QTest::newRow("panel cancelled") << "<none>" << -1 << "" << false;
        // The root folder and an empty path are turned down like a cancelled panel: no
        // confirmation, no log line and nothing stored.
        QTest::newRow("root") << "/" << -1 << "" << false;
        QTest::newRow("empty path") << "" << -1 << "" << false;
        QTest::newRow("existing folder") << "@/Movies" << kAlertFirstButtonReturn << "@/Movies" << true;
        QTest::newRow("trailing separator") << "@/Movies/" << kAlertFirstButtonReturn << "@/Movies" << true;
        QTest::newRow("new folder is created") << "@/New/Takes" << kAlertFirstButtonReturn << "@/New/Takes" << true;
        QTest::newRow("new folder, cancelled") << "@/New/Takes" << kAlertSecondButtonReturn << "" << false;
    }

    void choosingAFolder()
    {
        QFETCH(QString, answer);
        QFETCH(int, confirmation);
        QFETCH(QString, expectedTitle);
        QFETCH(bool, stored);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("Movies")));
        // Takes its text by value because replace changes the string in place. With a temporary
        // folder /tmp/t, "@/Movies" becomes "/tmp/t/Movies".
        const auto resolve = [&](QString text) { return text.replace("@", dir.path()); };
        ControllerFixture f(store());
        AppDelegate &c = *f.controller;
        // A nullopt is a cancelled panel, while an empty string is a panel that answered with an
        // empty path. The two rows reach the controller by different ways and must end alike.
        f.test.dialogs->folderAnswers.push_back(answer == "<none>" ? std::nullopt : std::optional(resolve(answer)));
        // An answer is scripted only where a confirmation is expected; the rows with -1 must end
        // before any alert.
        if (confirmation > 0)
            f.test.alerts->answers.push_back({confirmation, false});

        c.setupDefaultSavingFolder(c.outfolderButton);

        QCOMPARE(f.test.dialogs->requests, QStringList{kChooserRequest});
        // After "Cancel" the title says that no folder is chosen, although the new folder now
        // exists on disk.
        QCOMPARE(c.outfolderButton->text(), expectedTitle.isEmpty() ? kNoFolder : resolve(expectedTitle));
        QCOMPARE(Preferences(f.path).contains(SettingKey::Data), stored);
        if (confirmation < 0) {
            QVERIFY(f.test.alerts->shown.isEmpty());
            QVERIFY(f.test.log->lines.isEmpty());
            return;
        }
        // cleanPath drops the trailing separator, so "@/Movies/" is expected in the log, the alert
        // and the store in the same form as "@/Movies".
        const QString chosen = QDir::cleanPath(resolve(answer));
        QCOMPARE(f.test.log->lines, QStringList{"folder=" + chosen});
        QCOMPARE(messages(*f.test.alerts), QStringList{"Saving Folder Confirmation"});
        QCOMPARE(f.test.alerts->shown.first().informativeText,
                 "All your recorded videos will be saved to this folder:\n" + chosen);
        QCOMPARE(f.test.alerts->shown.first().buttons, QStringList({"Ok", "Cancel"}));
        // Made before the confirmation, so it stays after a "Cancel".
        QVERIFY(QFileInfo(chosen).isDir());
        // Resolves the stored bookmark back to a path, since its bytes say nothing readable about
        // the folder it leads to.
        if (stored)
            QCOMPARE(FolderBookmark::resolve(Preferences(f.path).dataForKey(SettingKey::Data)).value_or(QString()),
                     chosen);
    }

    void cancelledConfirmationKeepsTheEarlierFolderForTheNextLaunch()
    {
        QTemporaryDir earlier, later;
        ControllerFixture f(store(), bookmarkTo(earlier.path()));
        // Restores the stored folder without going through a whole launch, so no device or
        // hardware alert gets in the way.
        f.controller->checkSavingFolder();
        QCOMPARE(f.controller->outfolderButton->text(), earlier.path());
        f.test.dialogs->folderAnswers.push_back(later.path());
        f.test.alerts->answers.push_back({kAlertSecondButtonReturn, false});
        f.controller->setupDefaultSavingFolder();
        // "Cancel" clears the folder for the current run but leaves the stored bookmark as it was.
        // That is why the relaunch below brings back the earlier path, neither the later one nor
        // none.
        QCOMPARE(f.controller->outfolderButton->text(), kNoFolder);

        f.relaunch();
        f.controller->checkSavingFolder();
        QCOMPARE(f.controller->outfolderButton->text(), earlier.path());
        f.controller->applicationWillTerminate();
    }

    void folderChooserOpensAtTheSavingFolderElseTheVideosFolder_data()
    {
        // Paths relative to a home folder of the test's own; "" is that folder.
        QTest::addColumn<QString>("savingFolder"); // "": none restored
        QTest::addColumn<bool>("removedSince");    // the saving folder went after it was restored
        QTest::addColumn<QString>("userDirs");     // the user-dirs file ("" none; @ is the home folder)
        QTest::addColumn<QStringList>("folders");  // made beforehand
        QTest::addColumn<QString>("opensAt");

        // Two details are tested through this text: $HOME has to be replaced by the home folder,
        // and the trailing slash of "$HOME/Clips/" must not appear in the path the chooser opens
        // at. The desktop line checks that the right entry is picked.
        const QString clips = QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Clips/\"\n");
        QTest::newRow("the saving folder")
            << "Takes/Monday" << false << clips << QStringList{"Clips", "Videos"} << "Takes/Monday";
        QTest::newRow("saving folder gone: the videos folder")
            << "Takes/Monday" << true << clips << QStringList{"Clips"} << "Clips";
        QTest::newRow("no saving folder: the videos folder")
            << "" << false << clips << QStringList{"Clips", "Videos"} << "Clips";
        QTest::newRow("videos folder named by its full path") << "" << false << "XDG_VIDEOS_DIR=\"@/Films\"\n"
                                                              << QStringList{"Films"} << "Films";
        // Videos exists here, but the user-dirs file names Clips, which does not. The chooser
        // falls back to the home folder rather than guessing at ~/Videos; that name counts only
        // when there is no user-dirs file, as in the next row.
        QTest::newRow("named videos folder missing: home") << "" << false << clips << QStringList{"Videos"} << "";
        QTest::newRow("no user-dirs file: ~/Videos") << "" << false << "" << QStringList{"Videos"} << "Videos";
        QTest::newRow("no videos folder: home") << "" << false << "" << QStringList{} << "";
    }

    void folderChooserOpensAtTheSavingFolderElseTheVideosFolder()
    {
        QFETCH(QString, savingFolder);
        QFETCH(bool, removedSince);
        QFETCH(QString, userDirs);
        QFETCH(QStringList, folders);
        QFETCH(QString, opensAt);
        QTemporaryDir home, config, workingFolder;
        const auto inHome = [&](const QString &path) { return path.isEmpty() ? home.path() : home.filePath(path); };
        for (const QString &folder : folders)
            QVERIFY(QDir().mkpath(inHome(folder)));
        if (!userDirs.isEmpty()) {
            QFile file(config.filePath("user-dirs.dirs"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(userDirs.replace("@", home.path()).toUtf8());
        }
        // Stays empty when the row has no saving folder, and the store then holds no bookmark.
        std::function<void(Preferences &)> restored;
        if (!savingFolder.isEmpty()) {
            QVERIFY(QDir().mkpath(inHome(savingFolder)));
            restored = bookmarkTo(inHome(savingFolder));
        }
        ControllerFixture f(store(), restored);
        AppDelegate &c = *f.controller;
        c.checkSavingFolder();
        QCOMPARE(c.outfolderButton->text(), savingFolder.isEmpty() ? kNoFolder : inHome(savingFolder));
        // Removed only after checkSavingFolder has restored it, so the button still names a folder
        // that has since gone.
        if (removedSince)
            QVERIFY(QDir(inHome(savingFolder)).removeRecursively());

        {
            // Limited to this block, so HOME and XDG_CONFIG_HOME have their earlier values again
            // before the termination steps run and before the temporary folders are deleted.
            ScopedEnvironment environment;
            environment.set("HOME", home.path());
            environment.set("XDG_CONFIG_HOME", config.path());
            // Started from a folder of its own, which the chooser never shows.
            const QString before = QDir::currentPath();
            // An empty working folder of its own makes a fallback to the current directory
            // visible, since its path matches no expected start. The earlier directory is set
            // again before this one is deleted with its QTemporaryDir.
            QVERIFY(QDir::setCurrent(workingFolder.path()));
            c.setupDefaultSavingFolder(c.outfolderButton);
            QDir::setCurrent(before);
        }

        QCOMPARE(f.test.dialogs->requests, QStringList{kChooserRequest});
        QCOMPARE(f.test.dialogs->folderStarts, QStringList{inHome(opensAt)});
        c.applicationWillTerminate();
    }

    // --- Devices -------------------------------------------------------

    void storedChoiceMatchesTheDevices_data()
    {
        QTest::addColumn<QStringList>("cameras");
        QTest::addColumn<QStringList>("microphones");
        QTest::addColumn<QByteArray>("storedChoice");
        // One index serves both lists: in the rows where a choice is restored, the camera and the
        // microphone stand at the same position.
        QTest::addColumn<int>("selected"); // -1: the hardware alert comes
        const QStringList cams{"Cam A", "Cam B"}, mics{"Mic A", "Mic B"};
        QTest::newRow("first launch") << cams << mics << QByteArray() << -1;
        // The position 100 and the name "no devices" fit no entry of the lists, so a reset store
        // is treated like a first launch.
        QTest::newRow("after a reset")
            << cams << mics
            << QByteArray("iVideoNumber=100\niVideoName=no devices\niAudioNumber=100\niAudioName=no devices\n") << -1;
        QTest::newRow("unchanged, first")
            << cams << mics << QByteArray("iVideoNumber=0\niVideoName=Cam A\niAudioNumber=0\niAudioName=Mic A\n") << 0;
        QTest::newRow("unchanged, second")
            << cams << mics << QByteArray("iVideoNumber=1\niVideoName=Cam B\niAudioNumber=1\niAudioName=Mic B\n") << 1;
        // Position and name must agree. The stored choice is Cam A at 0, but 0 now holds Cam New,
        // so the controller asks again instead of quietly taking another camera or searching for
        // the old one.
        QTest::newRow("camera inserted before")
            << QStringList{"Cam New", "Cam A"} << mics
            << QByteArray("iVideoNumber=0\niVideoName=Cam A\niAudioNumber=0\niAudioName=Mic A\n") << -1;
        QTest::newRow("name differs in case")
            << cams << mics << QByteArray("iVideoNumber=0\niVideoName=cam a\niAudioNumber=0\niAudioName=Mic A\n") << -1;
        // One incomplete half is enough to ask again, even though the camera still matches.
        QTest::newRow("microphone name missing")
            << cams << mics << QByteArray("iVideoNumber=0\niVideoName=Cam A\niAudioNumber=0\n") << -1;
        QTest::newRow("no devices") << QStringList{} << QStringList{}
                                    << QByteArray(
                                           "iVideoNumber=0\niVideoName=Cam A\niAudioNumber=0\niAudioName=Mic A\n")
                                    << -1;
    }

    void storedChoiceMatchesTheDevices()
    {
        QFETCH(QStringList, cameras);
        QFETCH(QStringList, microphones);
        QFETCH(QByteArray, storedChoice);
        QFETCH(int, selected);
        QTemporaryDir folder;
        ControllerFixture f(store(storedChoice), bookmarkTo(folder.path()));
        AppDelegate &c = *f.controller;
        f.test.devices->lists = [&] { return devices(cameras, microphones); };
        // Used only in the rows where the alert comes; in the others it stays unasked, which the
        // check for an empty alert list confirms.
        f.test.alerts->answers.push_back({kAlertSecondButtonReturn, false}); // "Later"

        c.applicationDidFinishLaunching();

        QCOMPARE(c.vDevicesPop->count(), int(cameras.size()));
        QCOMPARE(c.aDevicesPop->count(), int(microphones.size()));
        if (selected < 0) {
            QCOMPARE(f.test.sound->beeps, 1);
            QCOMPARE(messages(*f.test.alerts), QStringList{"Hardware Selection"});
            QCOMPARE(f.test.alerts->shown.first().informativeText, kHardwareText);
            QCOMPARE(f.test.alerts->shown.first().buttons, QStringList({"Accept Selection Now", "Later"}));
            QVERIFY(!c.session->isRunning());
            // Without a match the first camera is preselected, ready for "Accept Selection Now".
            // An empty combo box has no current entry and reports -1.
            QCOMPARE(c.vDevicesPop->currentIndex(), cameras.isEmpty() ? -1 : 0);
        } else {
            QCOMPARE(f.test.sound->beeps, 0);
            QVERIFY(f.test.alerts->shown.isEmpty());
            QCOMPARE(c.vDevicesPop->currentIndex(), selected);
            QCOMPARE(c.aDevicesPop->currentIndex(), selected);
            QVERIFY(c.session->isRunning());
            QCOMPARE(c.videoCaptureDevice->localizedName, cameras.at(selected));
            QCOMPARE(c.audioCaptureDevice->localizedName, microphones.at(selected));
        }
        c.applicationWillTerminate();
    }

    void hardwareAlertAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("microphones");
        QTest::addColumn<bool>("started");
        QTest::newRow("accept") << kAlertFirstButtonReturn << QStringList{"Mic A"} << true;
        QTest::newRow("later") << kAlertSecondButtonReturn << QStringList{"Mic A"} << false;
        // Accepting needs both a camera and a microphone. With one list empty nothing is started
        // and nothing is stored, not even the camera that is there.
        QTest::newRow("accept, no microphone") << kAlertFirstButtonReturn << QStringList{} << false;
    }

    void hardwareAlertAnswers()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, microphones);
        QFETCH(bool, started);
        QTemporaryDir folder;
        ControllerFixture f(store(), bookmarkTo(folder.path()));
        AppDelegate &c = *f.controller;
        f.test.devices->lists = [&] { return devices({"Cam A", "Cam B"}, microphones); };
        f.test.alerts->answers.push_back({answer, false});
        // Taken before the launch, because accepting in the alert turns this title red.
        const QColor plain = titleColor(c.activeButton);

        c.applicationDidFinishLaunching();

        QCOMPARE(c.session->isRunning(), started);
        const Preferences saved(f.path);
        // The substitute text makes an absent key different from one stored with an empty name.
        // After "Later" the key must be absent, so that the next launch asks again.
        QCOMPARE(saved.stringForKey(SettingKey::VideoName).value_or("<none>"), started ? "Cam A" : "<none>");
        QCOMPARE(saved.stringForKey(SettingKey::AudioName).value_or("<none>"), started ? "Mic A" : "<none>");
        QCOMPARE(saved.contains(SettingKey::VideoNumber), started);
        QCOMPARE(titleColor(c.activeButton), started ? QColor(Qt::red) : plain);
        c.applicationWillTerminate();
    }

    void choiceIsStoredAtOnceAndAppliedByTheButton()
    {
        QTemporaryDir folder;
        // The stored choice matches the lists, so this launch starts Cam A and Mic A without an
        // alert and the test begins with a running session.
        ControllerFixture f(store("iVideoNumber=0\niVideoName=Cam A\niAudioNumber=0\niAudioName=Mic A\n"),
                            bookmarkTo(folder.path()));
        AppDelegate &c = *f.controller;
        f.test.devices->lists = [] { return devices({"Cam A", "Cam B"}, {"Mic A", "Mic B"}); };
        c.applicationDidFinishLaunching();
        const QColor plain = titleColor(c.activeButton);
        QCOMPARE(c.videoCaptureDevice->localizedName, QString("Cam A"));
        f.test.runLoop->waits.clear();

        // The index is set first and the handler called by hand afterwards, because the handler
        // reads the pop-up's current entry and the test should not depend on how the pop-up's
        // signals are connected.
        c.vDevicesPop->setCurrentIndex(1);
        c.selectVideoDevice(c.vDevicesPop);
        c.aDevicesPop->setCurrentIndex(1);
        c.selectAudioDevice(c.aDevicesPop);

        Preferences saved(f.path);
        QCOMPARE(saved.integerForKey(SettingKey::VideoNumber), qint64(1));
        QCOMPARE(saved.stringForKey(SettingKey::VideoName).value_or(QString()), QString("Cam B"));
        QCOMPARE(saved.integerForKey(SettingKey::AudioNumber), qint64(1));
        QCOMPARE(saved.stringForKey(SettingKey::AudioName).value_or(QString()), QString("Mic B"));
        QCOMPARE(titleColor(c.activeButton), QColor(Qt::red));
        QCOMPARE(c.videoCaptureDevice->localizedName, QString("Cam A")); // not applied yet

        c.toggleVCRdrawer(); // the drawer is out while the user chooses
        QVERIFY(c.vcrDrawerOpen);
        // Applies the stored choice: the session changes to the new devices, the title loses its
        // red and the drawer closes. The waits were cleared above, so the single 500 ms wait
        // belongs to the steps since then.
        c.activeDevices(c.activeButton);
        QVERIFY(c.session->isRunning());
        QCOMPARE(c.videoCaptureDevice->localizedName, QString("Cam B"));
        QCOMPARE(c.audioCaptureDevice->localizedName, QString("Mic B"));
        QCOMPARE(f.test.runLoop->waits.size(), 1);
        QVERIFY(f.test.runLoop->waits.first() == 500ms);
        QCOMPARE(titleColor(c.activeButton), plain);
        QVERIFY(!c.vcrDrawerOpen);
        c.applicationWillTerminate();
    }

    void sameNamedDevicesAreToldApart()
    {
        QTemporaryDir folder;
        ControllerFixture f(store(), bookmarkTo(folder.path()));
        AppDelegate &c = *f.controller;
        f.test.devices->lists = [] { return devices({"USB Camera", "Desk", "USB Camera", "USB Camera"}, {"Mic"}); };
        f.test.alerts->answers.push_back({kAlertSecondButtonReturn, false});
        c.applicationDidFinishLaunching();
        QStringList items;
        for (int i = 0; i < c.vDevicesPop->count(); ++i)
            items.append(c.vDevicesPop->itemText(i));
        // The number counts devices of the same name only, so Desk in between does not disturb it.
        // The first one keeps its bare name, and the later two become (2) and (3).
        QCOMPARE(items, QStringList({"USB Camera", "Desk", "USB Camera (2)", "USB Camera (3)"}));

        c.vDevicesPop->setCurrentIndex(2);
        c.selectVideoDevice(c.vDevicesPop);
        QCOMPARE(Preferences(f.path).integerForKey(SettingKey::VideoNumber), qint64(2));
        // The store gets the device's own name, without the number shown in the list. Position 2
        // is what tells this camera from the other two of that name.
        QCOMPARE(Preferences(f.path).stringForKey(SettingKey::VideoName).value_or(QString()), QString("USB Camera"));

        const QList<CaptureDevice> cameras = c.devicesThatCanProduceVideo();
        QCOMPARE(cameras.size(), 4);
        QCOMPARE(c.AVDevicePopUp->count(), 4);
        QCOMPARE(c.AVDevicePopUp->itemText(1), QString("Desk"));
        c.applicationWillTerminate();
    }

    void cameraReminder_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("after");
        QTest::newRow("launch, box ticked") << false << 0 << true << true << 1;
        QTest::newRow("launch, box left") << false << 0 << false << true << 0;
        QTest::newRow("launch, suppressed") << false << 1 << false << false << 1;
        // The menu shows the reminder even when it is suppressed, and the state of the box is
        // stored either way. Leaving it empty there lifts the suppression, so 1 becomes 0.
        QTest::newRow("menu while suppressed, box left") << true << 1 << false << true << 0;
        QTest::newRow("menu while suppressed, box ticked") << true << 1 << true << true << 1;
    }

    void cameraReminder()
    {
        QFETCH(bool, fromMenu);
        QFETCH(int, before);
        QFETCH(bool, tick);
        QFETCH(bool, shown);
        QFETCH(int, after);
        // Writes iIphone itself instead of calling store, which would already put iIphone=1 in
        // front of it.
        ControllerFixture f(laterRunStore("iIphone=" + QByteArray::number(before) + "\n"));
        AppDelegate &c = *f.controller;
        f.test.alerts->answers.push_back({kAlertFirstButtonReturn, tick});
        QAction menuItem("Camera Reminder");
        // The sender tells the two cases apart: a menu action asks for the reminder outright,
        // while the controller itself stands for the launch. The cast is needed because the two
        // pointer types have no common type that the conditional could deduce.
        c.tipsForIphone(fromMenu ? static_cast<QObject *>(&menuItem) : &c);
        QCOMPARE(f.test.alerts->shown.size(), shown ? 1 : 0);
        if (shown) {
            const AlertRequest &alert = f.test.alerts->shown.first();
            QCOMPARE(alert.messageText, QString("important Feature Reminder"));
            QVERIFY(alert.informativeText.startsWith("Just want to let you know, starting from v3.70 on macOS 13"));
            QVERIFY(alert.informativeText.endsWith(".\nPlease run the Demo for other features.\n"));
            QCOMPARE(alert.buttons, QStringList{"Got it"});
            QVERIFY(alert.showsSuppressionButton);
        }
        QCOMPARE(Preferences(f.path).integerForKey(SettingKey::Iphone), qint64(after));
    }

    // --- Session and recording -----------------------------------------

    void sessionRunsWithWhatExists_data()
    {
        QTest::addColumn<QStringList>("cameras");
        QTest::addColumn<QStringList>("microphones");
        QTest::newRow("picture only") << QStringList{"Cam"} << QStringList{};
        QTest::newRow("sound only") << QStringList{} << QStringList{"Mic"};
        QTest::newRow("nothing") << QStringList{} << QStringList{};
    }

    void sessionRunsWithWhatExists()
    {
        QFETCH(QStringList, cameras);
        QFETCH(QStringList, microphones);
        QTemporaryDir folder;
        ControllerFixture f(store(), bookmarkTo(folder.path()));
        AppDelegate &c = *f.controller;
        f.test.devices->lists = [&] { return devices(cameras, microphones); };
        c.applicationDidFinishLaunching(); // "Accept" with a list empty starts nothing
        QVERIFY(!c.session->isRunning());

        // The button, unlike the alert's "Accept", starts the session with whatever is there: a
        // camera alone or a microphone alone is enough, and only two empty lists leave it stopped.
        c.activeDevices(c.activeButton);
        QCOMPARE(c.session->hasInput(MediaKind::Video), !cameras.isEmpty());
        QCOMPARE(c.session->hasInput(MediaKind::Audio), !microphones.isEmpty());
        QCOMPARE(c.session->isRunning(), !cameras.isEmpty() || !microphones.isEmpty());
        if (c.session->isRunning()) {
            c.applicationWillTerminate();
            return;
        }
        // Nothing to record from: no file, no recording look, a beep.
        const int beeps = f.test.sound->beeps;
        c.recordingAndStop(c.recordButton);
        QCOMPARE(f.test.sound->beeps, beeps + 1);
        QCOMPARE(c.recordButton->text(), QString("RECORD"));
        // Looks for anything at all in the folder, not just movies, so a leftover under another
        // name would be noticed too.
        QVERIFY(QDir(folder.path()).isEmpty());
        c.applicationWillTerminate();
    }

    void recordWithoutFolderAsksForOne()
    {
        Rig rig;
        AppDelegate &c = rig.c;
        // The controller goes by the button's title when it looks for the saving folder, so
        // changing the text is enough to take the folder away. The stored bookmark is untouched.
        c.outfolderButton->setText(kNoFolder);
        const int beeps = rig.f.test.sound->beeps;
        // The launch inside Rig has already shown the hardware alert, so the records are cleared
        // to leave only what RECORD causes.
        rig.f.test.alerts->shown.clear();
        rig.f.test.dialogs->requests.clear();

        c.recordingAndStop(c.recordButton);

        QCOMPARE(rig.f.test.sound->beeps, beeps);
        QCOMPARE(messages(*rig.f.test.alerts), QStringList{"File saving folder not selected"});
        QCOMPARE(rig.f.test.dialogs->requests, QStringList{kChooserRequest});
        QCOMPARE(c.recordButton->text(), QString("RECORD"));
        QVERIFY(!c.movieFileOutput->isRecording());
        QVERIFY(rig.movies().isEmpty());
    }

    void recordAndStop_data()
    {
        QTest::addColumn<bool>("openImmediately");
        QTest::addColumn<bool>("askMe");
        // An empty value means a cancelled sheet only in the rows with askMe set; in the others no
        // sheet opens and the value is not used.
        QTest::addColumn<QString>("saveAs"); // "": save sheet cancelled; "old": onto an existing file
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("opened");
        QTest::newRow("open immediately") << true << false << "" << true << true;
        QTest::newRow("keep quietly") << false << false << "" << true << false;
        QTest::newRow("ask, save and open") << true << true << "Take.mov" << true << true;
        QTest::newRow("ask, save") << false << true << "Take.mov" << true << false;
        QTest::newRow("ask, replace a file") << true << true << "old" << true << true;
        QTest::newRow("ask, cancel") << true << true << "" << false << false;
    }

    void recordAndStop()
    {
        QFETCH(bool, openImmediately);
        QFETCH(bool, askMe);
        QFETCH(QString, saveAs);
        QFETCH(bool, kept);
        QFETCH(bool, opened);
        Rig rig;
        AppDelegate &c = rig.c;
        c.openImmediately->setChecked(openImmediately);
        c.askMe->setChecked(askMe);
        QTemporaryDir elsewhere;
        QString target;
        if (saveAs == "old") {
            target = elsewhere.filePath("Old Take.mov");
            QFile old(target);
            // Three bytes that are no movie. When the target passes isPlayableMovie later, the old
            // content must have been replaced.
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        } else if (!saveAs.isEmpty()) {
            target = elsewhere.filePath(saveAs);
        }
        if (askMe)
            rig.f.test.dialogs->saveAnswers.push_back(target.isEmpty() ? std::nullopt : std::optional(target));
        // Taken just before the press, since the file is named after the second in which the take
        // starts. That second may already be the next one, so two names are accepted below.
        const QDateTime started = QDateTime::currentDateTime();

        QVERIFY(rig.record());
        QCOMPARE(c.recordButton->text(), QString("STOP"));
        QCOMPARE(c.VCRWindow->palette().color(QPalette::Window), QColor(Qt::red));
        QCOMPARE(QFileInfo(c.fileString).path(), rig.folder.path());
        const QString name = QFileInfo(c.fileString).completeBaseName();
        QVERIFY2(name == datedName(started) || name == datedName(started.addSecs(1)), qPrintable(name));
        // Remembers where the take was first written, because the checks after STOP need that path
        // even when the sheet has moved the take or its cancelling has deleted it.
        const QString recorded = c.fileString;

        QVERIFY(rig.stop());
        QCOMPARE(c.recordButton->text(), QString("RECORD"));
        QCOMPARE(c.VCRWindow->palette().color(QPalette::Window), c.MercuryColor);
        const QString finalPath = askMe ? target : recorded;
        // With askMe nothing stays at the first path in either case: saving moves the take away
        // and cancelling deletes it.
        QCOMPARE(QFileInfo::exists(recorded), kept && !askMe);
        if (kept)
            QVERIFY(isPlayableMovie(finalPath));
        QCOMPARE(rig.f.test.urls->opened, opened ? QList<QUrl>{QUrl::fromLocalFile(finalPath)} : QList<QUrl>{});
        QCOMPARE(rig.f.test.dialogs->requests.size(), askMe ? 1 : 0);
        // The log holds the address in its percent-encoded form, so the path is turned into the
        // same form before the lines are compared.
        const QString url = QString::fromUtf8(QUrl::fromLocalFile(recorded).toEncoded());
        QVERIFY(rig.f.test.log->lines.contains("Did start recording to " + url));
        QVERIFY(rig.f.test.log->lines.contains("willFinishRecordingToOutputFileAtURL " + url));
        QVERIFY(rig.f.test.log->lines.contains("willFinishRecording-error (null)"));
    }

    void twoRecordingsInOneSecondBothSurvive()
    {
        Rig rig;
        AppDelegate &c = rig.c;
        c.openImmediately->setChecked(false);
        const QDateTime instant({2025, 3, 4}, {10, 20, 30});
        // The clock stands still, so both takes ask for the same dated name and the second has to
        // find a free one by adding "-2".
        rig.f.test.clock->time = instant;
        const QString name = datedName(instant);

        QVERIFY(rig.record());
        // Pressed directly rather than through stop, which would wait for the finish report. The
        // second take is thus asked for while the first file is still being completed.
        c.recordingAndStop(c.recordButton); // STOP, and RECORD again before the first has finished
        QVERIFY(rig.record());
        QVERIFY(rig.stop());

        QCOMPARE(rig.movies(), QStringList({name + "-2.mov", name + ".mov"}));
        for (const QString &movie : rig.movies())
            QVERIFY2(isPlayableMovie(rig.folder.filePath(movie)), qPrintable(movie));
    }

    void quittingWhileRecordingKeepsTheFile()
    {
        auto rig = std::make_unique<Rig>();
        QVERIFY(rig->record());
        const QString recorded = rig->c.fileString;
        // No event loop runs between this call and the checks, so the termination steps have to
        // complete the movie before they return.
        rig->c.applicationWillTerminate();
        QVERIFY(!rig->c.session->isRunning());
        QVERIFY(isPlayableMovie(recorded));
        QVERIFY(rig->f.test.urls->opened.isEmpty());
    }

    // The save panel cancelled deletes the take; one that a quit closed, or
    // that a quit keeps from opening, leaves it where it was written.
    void quitAroundTheSavePanelKeepsTheTake_data()
    {
        // Both rows keep the take, but by different ways: in one the panel is closed by the quit,
        // in the other it is never asked for, as the request count of 0 shows.
        QTest::addColumn<bool>("panelOpen");
        QTest::newRow("quit while the save panel is open") << true;
        QTest::newRow("quit before it would open") << false;
    }

    void quitAroundTheSavePanelKeepsTheTake()
    {
        QFETCH(bool, panelOpen);
        Rig rig;
        AppDelegate &c = rig.c;
        c.openImmediately->setChecked(true);
        c.askMe->setChecked(true);
        QVERIFY(rig.record());
        const QString recorded = c.fileString;
        // The hook runs while the panel is up, so that quit comes from inside the handling of the
        // finish report. The other branch quits before STOP is pressed.
        if (panelOpen)
            rig.f.test.dialogs->during = [&c] { c.quitApplication(); };
        else
            c.quitApplication();
        QVERIFY(rig.stop());
        QCOMPARE(rig.f.test.dialogs->requests.size(), panelOpen ? 1 : 0);
        QVERIFY(isPlayableMovie(recorded));
        QVERIFY(rig.f.test.urls->opened.isEmpty());
    }

    // A recording that cannot be written ends on its own: the window stops
    // showing a recording at once and the user is told why.
    void unwritableRecordingEndsHonestly_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("kept");
        QTest::newRow("saving folder is a file") << "folder is a file" << false;
        QTest::newRow("file size limit reached mid-recording") << "size limit" << true;
    }

    void unwritableRecordingEndsHonestly()
    {
        QFETCH(QString, fault);
        QFETCH(bool, kept);
        Rig rig;
        AppDelegate &c = rig.c;
        c.openImmediately->setChecked(true);
        c.askMe->setChecked(false);
        rig.f.test.alerts->shown.clear();
        // Created before the recording starts, because the report may arrive during any of the
        // waits below. Its count is checked instead of calling wait, which would miss a report
        // that had already come.
        QSignalSpy finished(&c, &AppDelegate::recordingFinished);
        // Held by pointer because only one row sets a limit, and because it has to be lifted
        // before the test ends.
        std::unique_ptr<FileSizeLimit> limit;
        // The button names a plain file, and no movie can be created beneath a file, so this take
        // fails at its start with nothing to keep.
        if (fault == "folder is a file") {
            QFile blocker(rig.folder.filePath("not a folder"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            c.outfolderButton->setText(blocker.fileName());
            c.recordingAndStop(c.recordButton);
        } else {
            QVERIFY(rig.record());
            // Past the first rewrite of the movie's header, which makes what
            // is written before it playable.
            QTRY_VERIFY_WITH_TIMEOUT(c.movieFileOutput->stats().lastVideoEndNs > 2500 * 1000 * 1000ll, kFrameWaitMs);
            // A little more room than the file has now: soon the sound alone fills it.
            limit = std::make_unique<FileSizeLimit>(QFileInfo(c.fileString).size() + 16 * 1024);
            // Without a limit in force the recording would simply go on and the test would fail
            // much later with a timeout that says nothing about the cause.
            QVERIFY(limit->isSet());
        }

        QTRY_COMPARE_WITH_TIMEOUT(c.recordButton->text(), QString("RECORD"), kFinishWaitMs);
        QVERIFY(showsImage(c.recordButton, ":/images/001.png"));
        QCOMPARE(c.VCRWindow->palette().color(QPalette::Window), c.MercuryColor);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kFinishWaitMs);
        // Lifted as soon as the report is in, so that the remaining checks and the termination
        // steps run without it.
        limit.reset();

        // The launch's own alert was cleared above, so this also proves that the user is told once
        // and not repeatedly.
        QCOMPARE(messages(*rig.f.test.alerts), QStringList{"Recording stopped"});
        const QString text = rig.f.test.alerts->shown.first().informativeText;
        QVERIFY2(text.startsWith("The movie could not be written ("), qPrintable(text));
        QVERIFY2(text.contains(kept ? "\n\nThe part recorded so far is kept.\n\n"
                                    : "\n\nThe part recorded so far could not be kept.\n\n"),
                 qPrintable(text));
        QVERIFY2(text.endsWith("Make room on the disk or choose another saving folder, then press RECORD again."),
                 qPrintable(text));
        QCOMPARE(QFileInfo::exists(c.fileString), kept);
        if (kept)
            QVERIFY(isPlayableMovie(c.fileString));
        // Opened as after STOP, when something was kept.
        QCOMPARE(rig.f.test.urls->opened, kept ? QList<QUrl>{QUrl::fromLocalFile(c.fileString)} : QList<QUrl>{});
        // The preview goes on; only the recording ended.
        QVERIFY(c.session->isRunning());
        // The count is taken now and has to grow, since a total above zero would be satisfied by
        // frames shown before the failure.
        const qint64 frames = c.preView->framesShown();
        QTRY_VERIFY(c.preView->framesShown() > frames);
    }

    // The saving folder's disk fills up: the take ends on its own, is kept,
    // and has no room there to be compacted. Saved elsewhere through the
    // save sheet, it waits there, and is compacted there since that disk
    // has the room; nothing is left in the journal.
    void fullDiskTakeSavedElsewhereIsCompactedThere()
    {
        SmallDisk disk(QStringLiteral("256k"));
        // The test needs a small disk it can fill. Where one cannot be set up it is skipped with
        // the reason, not failed.
        if (!disk.trouble().isEmpty())
            QSKIP(qPrintable(disk.trouble()));
        Rig rig;
        AppDelegate &c = rig.c;
        c.openImmediately->setChecked(true);
        c.askMe->setChecked(true);
        c.outfolderButton->setText(disk.path());
        QTemporaryDir elsewhere;
        const QString savedAs = elsewhere.filePath("Take.mov");
        rig.f.test.dialogs->saveAnswers.push_back(savedAs);
        QSignalSpy finished(&c, &AppDelegate::recordingFinished);
        // Has to come before the recording, because the full disk makes the pipeline print this
        // warning. Qt Test also fails the test if the announced message never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("recording: error from sink"));
        QVERIFY(rig.record());

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        // Only the last message is compared, as the hardware alert of the launch is still in the
        // list.
        QCOMPARE(messages(*rig.f.test.alerts).last(), QString("Recording stopped"));
        QCOMPARE(rig.f.test.urls->opened, QList<QUrl>{QUrl::fromLocalFile(savedAs)});
        QVERIFY(isPlayableMovie(savedAs));
        // Opened beside the preferences file, where the controller keeps its own journal, to see
        // from outside which takes are still noted as unfinished.
        const TakeJournal journal(QFileInfo(rig.f.path).dir().filePath("takes-in-progress"));
        // The compaction is tried again at intervals when there was no room, so the limit allows
        // for five such intervals.
        QTRY_VERIFY_WITH_TIMEOUT(readMovieLayout(savedAs).isCompact(), TakeCompaction::kRoomCheckMs * 5);
        QTRY_COMPARE(c.movieFileOutput->takeCompaction()->waiting(), QStringList());
        QCOMPARE(journal.takes(), QStringList());
        // Checked a second time because compacting has rewritten the file since the first check.
        QVERIFY(isPlayableMovie(savedAs));
    }

    // --- Windows and devices -------------------------------------------

    void devicesLetGoWhileNoWindowShows_data()
    {
        QTest::addColumn<QString>("leftOpen"); // the last window of ours closed
        QTest::newRow("the three windows") << "";
        QTest::newRow("tips window") << "tips";
        QTest::newRow("font panel") << "font";
        QTest::newRow("colour panel") << "colour";
    }

    void devicesLetGoWhileNoWindowShows()
    {
        QFETCH(QString, leftOpen);
        Rig rig;
        AppDelegate &c = rig.c;
        // Waits for a picture, so that the session is known to be delivering before the windows
        // are closed.
        QTRY_VERIFY(c.preView->framesShown() > 0);
        QWidget *last = leftOpen == "tips"     ? c.panel->tipWindow
                        : leftOpen == "font"   ? static_cast<QWidget *>(FontPanel::sharedFontPanel())
                        : leftOpen == "colour" ? static_cast<QWidget *>(sharedColorPanel())
                                               : nullptr;
        if (last) {
            // Shown before the others are closed, so there is no moment without a window on
            // screen. The session must therefore still run after settle, and stop only when this
            // last window goes.
            last->show();
            closeWindowsBut(last);
            QVERIFY(settle());
            QVERIFY(c.session->isRunning());
            last->close();
        } else {
            closeWindowsBut(nullptr);
        }
        QTRY_VERIFY(!c.session->isRunning());

        c.showVCRWindow();
        // Remembered so that the last check needs a frame newer than this one. The running flag
        // alone would not show that the picture has come back.
        const qint64 frames = c.preView->framesShown();
        QTRY_VERIFY(c.session->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(c.preView->framesShown() > frames, kFrameWaitMs);
    }

    void sessionNeverStartedStaysStopped()
    {
        QTemporaryDir folder;
        ControllerFixture f(store(), bookmarkTo(folder.path()));
        AppDelegate &c = *f.controller;
        f.test.devices->lists = [] { return devices({"Test Picture"}, {"Test Tone"}); };
        f.test.alerts->answers.push_back({kAlertSecondButtonReturn, false}); // "Later"
        c.applicationDidFinishLaunching();
        closeWindowsBut(nullptr);
        // Starting or stopping in answer to the windows may be posted work, so it gets its turn
        // here and again after the windows reopen. Otherwise the final check could pass too early.
        QVERIFY(settle());
        c.reOpenAllClosedWindow();
        QVERIFY(settle());
        QVERIFY(!c.session->isRunning());
        c.applicationWillTerminate();
    }

    void finishReportKeepsOnlyCompleteFiles_data()
    {
        QTest::addColumn<std::optional<CaptureFailure>>("failure");
        // This flag alone decides whether the file stays: in all the rows kept equals complete,
        // whatever the failure. The sheet opens only when the file is complete and askMe is set.
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("askMe");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("sheet");
        const std::optional diskFull = CaptureFailure{CaptureFailure::Kind::DiskFull, "disk full"};
        const std::optional deviceLost = CaptureFailure{CaptureFailure::Kind::DeviceLost, "device lost"};
        const std::optional incomplete =
            CaptureFailure{CaptureFailure::Kind::Incomplete, "no picture reached the recording"};
        QTest::newRow("failed, incomplete") << diskFull << false << false << false << false;
        QTest::newRow("failed, incomplete, ask me") << diskFull << false << true << false << false;
        // A lost device ends the take but leaves a complete movie, so it is kept like one that was
        // stopped by hand.
        QTest::newRow("failed, complete") << deviceLost << true << false << true << false;
        QTest::newRow("failed, complete, ask me") << deviceLost << true << true << true << true;
        QTest::newRow("stopped, incomplete") << incomplete << false << false << false << false;
        QTest::newRow("finished") << std::optional<CaptureFailure>() << true << false << true << false;
    }

    void finishReportKeepsOnlyCompleteFiles()
    {
        QFETCH(std::optional<CaptureFailure>, failure);
        QFETCH(bool, complete);
        QFETCH(bool, askMe);
        QFETCH(bool, kept);
        QFETCH(bool, sheet);
        QTemporaryDir folder;
        ControllerFixture f(store());
        AppDelegate &c = *f.controller;
        c.askMe->setChecked(askMe);
        c.openImmediately->setChecked(false);
        // The name of this earlier take is the beginning of the other's name. Deleting the failed
        // one must remove exactly its own file and leave this neighbour alone.
        const QString earlier = folder.filePath("20250101-100000.mov");
        const QString path = folder.filePath("20250101-100000-2.mov");
        for (const QString &file : {earlier, path}) {
            QFile movie(file);
            QVERIFY(movie.open(QIODevice::WriteOnly) && movie.write("movie") == 5);
        }
        const QString saved = folder.filePath("Saved.mov");
        // Scripted in every row but used only where the sheet opens; the request count below shows
        // whether it was asked for.
        f.test.dialogs->saveAnswers.push_back(saved);

        // Calls the finish handler directly, with no session or recording, so combinations that
        // are hard to provoke with real devices can be tested.
        c.didFinishRecording(path, failure, complete);

        QCOMPARE(f.test.dialogs->requests.size(), sheet ? 1 : 0);
        // A kept take may be at either place, depending on whether the sheet moved it.
        QCOMPARE(QFileInfo::exists(path) || QFileInfo::exists(saved), kept);
        QVERIFY(QFileInfo::exists(earlier));
        const QString error = failure ? failure->text : QString();
        // The error line goes with losing the file, not with the failure as such: "device lost"
        // with a complete movie leaves no such line.
        QCOMPARE(f.test.log->lines.contains("didFinishRecording-error " + error), !kept);
    }
};

// Supplies main with a QApplication, which the widgets need. The .moc file is included below
// because the class with Q_OBJECT is declared in this source file rather than in a header.
QTEST_MAIN(TestRecordingController)
#include "test_recording_controller.moc"
