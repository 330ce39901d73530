// The program's capture on real devices (a private PipeWire session with a
// virtual camera and microphone): the devices let go while no window shows,
// a recording that outlives its windows, a camera lost in the middle of a
// recording and coming back; the teleprompter following a speaker heard
// through the microphone. PipeWire itself is asked whether the program
// still holds the devices.
#include "app/app_delegate.h"
#include "capture/capture_session.h"
#include "capture/folder_bookmark.h"
#include "capture/movie_compaction.h"
#include "capture/preview_view.h"
#include "capture/required_elements.h"
#include "capture/take_journal.h"
#include "document/my_doc_view.h"
#include "platform/preferences.h"
#include "support/controller_fixture.h"
#include "support/movie_index.h"
#include "support/speech_maker.h"
#include "support/test_platform.h"
#include "support/virtual_devices.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/voice_follow_state.h"
#include "teleprompter/voice_follower.h"
#include "voice/speech_models.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 15000;

bool holdsDevices()
{
    const VirtualDevices::Streams streams = VirtualDevices::ourStreams();
    return streams.nodes > 0 && streams.links > 0;
}

bool holdsNothing()
{
    const VirtualDevices::Streams streams = VirtualDevices::ourStreams();
    return streams.nodes == 0 && streams.links == 0;
}

void closeAllWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->close();
    }
}

// The program launched on the virtual devices, chosen at an earlier run,
// with a saving folder of its own: the session starts at launch.
struct Launched {
    Launched()
        : f(laterRunStore("iIphone=1\niVideoNumber=0\niVideoName=Test Camera\n"
                          "iAudioNumber=0\niAudioName=Test Microphone\n"),
            [this](Preferences &p) {
                p.setData(SettingKey::Data, FolderBookmark::create(folder.path()));
                p.synchronize();
            })
        , c(*f.controller)
    {
        c.applicationDidFinishLaunching();
    }
    ~Launched() { c.applicationWillTerminate(); }

    // RECORD, until pictures and sound reach the file.
    bool record()
    {
        c.recordingAndStop(c.recordButton);
        return c.recordButton->text() == QLatin1String("STOP")
               && QTest::qWaitFor(
                   [this] {
                       const RecordingStats stats = c.movieFileOutput->stats();
                       return stats.videoFrames >= 30 && stats.audioBuffers >= 10;
                   },
                   kWaitMs);
    }

    QTemporaryDir folder;
    ControllerFixture f;
    AppDelegate &c;
};

} // namespace

class TestCaptureLifecycle : public QObject
{
    Q_OBJECT

    VirtualDevices m_devices;

private slots:
    void initTestCase()
    {
        const QString trouble = m_devices.start();
        if (!trouble.isEmpty())
            QSKIP(qPrintable(trouble));
        QVERIFY(missingElements().isEmpty());
    }

    void closedWindowsLetTheDevicesGo()
    {
        Launched app;
        AppDelegate &c = app.c;
        QVERIFY(c.session->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(c.preView->framesShown() > 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(holdsDevices(), kWaitMs);

        closeAllWindows();
        QTRY_VERIFY_WITH_TIMEOUT(holdsNothing(), kWaitMs);
        QVERIFY(!c.session->isRunning());

        const qint64 frames = c.preView->framesShown();
        c.reOpenAllClosedWindow();
        QTRY_VERIFY_WITH_TIMEOUT(c.preView->framesShown() > frames, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(holdsDevices(), kWaitMs);
    }

    void recordingOutlivesItsWindows()
    {
        Launched app;
        AppDelegate &c = app.c;
        c.openImmediately->setChecked(false);
        QVERIFY(app.record());

        closeAllWindows();
        const qint64 frames = c.movieFileOutput->stats().videoFrames;
        // About two seconds more of pictures with every window closed.
        QTRY_VERIFY_WITH_TIMEOUT(c.movieFileOutput->stats().videoFrames > frames + 60, kWaitMs);
        QVERIFY(c.session->isRunning());
        QVERIFY(holdsDevices());
        QCOMPARE(c.recordButton->text(), QString("STOP"));

        // The recording ends (STOP stands in for any end): the devices go
        // once its file is done.
        QSignalSpy finished(&c, &AppDelegate::recordingFinished);
        const QString recorded = c.fileString;
        c.recordingAndStop(c.recordButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        QVERIFY(isPlayableMovie(recorded));
        QTRY_VERIFY_WITH_TIMEOUT(holdsNothing(), kWaitMs);
    }

    // A camera unplugged in the middle of a take, and plugged in again.
    // Speech played into the microphone reaches the recogniser through the
    // session's own sound: the follower finds its way to the last sentence
    // as it is spoken, and the line moves with it.
    void speakerFollowedThroughTheMicrophone()
    {
        if (!canSpeak() || !findSpeechModels().model(u"en-us"))
            QSKIP("espeak-ng or the US English speech model (pocketsphinx-en-us) is not installed");
        const QString script = QStringLiteral(
            "Good evening and welcome to the program. Tonight we look at how a teleprompter keeps a speaker's "
            "eyes on the lens. The words roll by at an even pace while the camera records every moment. "
            "Thank you for watching, and good night.");
        QTemporaryDir sounds;
        const QString speech = sounds.filePath(QStringLiteral("speech.wav"));
        QVERIFY(speakInto(speech, script, 150));

        Launched app;
        AppDelegate &c = app.c;
        QVERIFY(c.session->isRunning());
        c.documentView->setPlainText(script);
        c.reStartScroll();
        QSignalSpy levels(app.f.voiceFollow().voiceFollower, &VoiceFollower::level);
        app.f.voiceFollow().voiceFollowCheck->click();
        QVERIFY(app.f.voiceFollow().voiceFollower->isFollowing());
        // The tone is heard before the speaker begins.
        QTRY_VERIFY_WITH_TIMEOUT(!levels.isEmpty() && levels.constLast().constFirst().toDouble() > -40.0, kWaitMs);

        const double startX = c.myScroll->point().x();
        QVERIFY(m_devices.play(speech));
        const int lastWord = int(script.split(u' ').size()) - 1;
        QTRY_VERIFY_WITH_TIMEOUT(app.f.voiceFollow().voiceFollower->lastSpokenWord() >= lastWord - 3, 40000);
        QVERIFY(app.f.voiceFollow().voiceFollower->isFollowing());
        QVERIFY(c.myScroll->point().x() < startX);
        QVERIFY(app.f.test.alerts->shown.isEmpty());
    }

    void cameraLostMidRecordingAndBack_data()
    {
        QTest::addColumn<bool>("askMe");
        QTest::newRow("file kept, opened at once") << false;
        QTest::newRow("file kept, save sheet") << true;
    }

    void cameraLostMidRecordingAndBack()
    {
        QFETCH(bool, askMe);
        Launched app;
        AppDelegate &c = app.c;
        app.f.test.appearance->switchTo(true); // dark: the colour to return to is grey 0.2
        c.openImmediately->setChecked(true);
        c.askMe->setChecked(askMe);
        QTemporaryDir elsewhere;
        const QString savedAs = elsewhere.filePath("Take.mov");
        app.f.test.dialogs->saveAnswers.push_back(savedAs);
        QSignalSpy finished(&c, &AppDelegate::recordingFinished);
        QVERIFY(app.record());
        const QString recorded = c.fileString;
        // What the save sheet and the opener are given: the finished movie,
        // without the room its header kept while it was recorded.
        std::optional<MovieLayout> atSheet, atOpen;
        app.f.test.dialogs->during = [&] { atSheet = readMovieLayout(recorded); };
        app.f.test.urls->during = [&](const QUrl &url) { atOpen = readMovieLayout(url.toLocalFile()); };

        QVERIFY(m_devices.stopCamera());
        QTRY_COMPARE_WITH_TIMEOUT(c.recordButton->text(), QString("RECORD"), kWaitMs);
        // Told by the device monitor, not found out from the silence.
        QVERIFY(app.f.test.log->lines.contains("willFinishRecording-error the camera Test Camera was disconnected"));
        QVERIFY(c.recordButton->icon().pixmap(32).toImage() == QIcon(":/images/001.png").pixmap(32).toImage());
        QCOMPARE(c.VCRWindow->palette().color(QPalette::Window), c.TungstenColor);
        QCOMPARE(c.preView->notice(), QString("The camera \u201CTest Camera\u201D is gone"));
        QVERIFY(c.preView->currentFrame().isNull());
        const QImage shown = c.preView->grab().toImage();
        QCOMPARE(shown.pixelColor(2, 2), QColor(Qt::black));
        QImage black(shown.size(), shown.format());
        black.fill(Qt::black);
        QVERIFY(shown != black); // the line of text

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        QCOMPARE(app.f.test.alerts->shown.size(), 1);
        const AlertRequest &alert = app.f.test.alerts->shown.first();
        QCOMPARE(alert.messageText, QString("Recording stopped"));
        QCOMPARE(alert.informativeText,
                 QString("The camera \u201CTest Camera\u201D stopped sending pictures, so the recording stopped.\n\n"
                         "The part recorded so far is kept.\n\n"
                         "Connect the camera again: the picture comes back by itself, and RECORD starts a new "
                         "recording."));
        // Kept, asked about and opened as after STOP.
        const QString kept = askMe ? savedAs : recorded;
        QVERIFY(isPlayableMovie(kept));
        QCOMPARE(app.f.test.dialogs->requests.size(), askMe ? 1 : 0);
        QCOMPARE(app.f.test.urls->opened, QList<QUrl>{QUrl::fromLocalFile(kept)});
        QVERIFY(atOpen && atOpen->isCompact());
        QCOMPARE(atOpen->paddingBytes, 0);
        QCOMPARE(atSheet.has_value(), askMe);
        if (askMe)
            QVERIFY(atSheet->isCompact());
        const std::optional<qint64> furthest = furthestSampleEnd(kept);
        QVERIFY(furthest && *furthest <= QFileInfo(kept).size());
        // Nothing is left for a later launch to give back.
        QCOMPARE(TakeJournal(QFileInfo(app.f.path).dir().filePath("takes-in-progress")).takes(), QStringList());
        QVERIFY(!c.session->isRunning());

        const qint64 frames = c.preView->framesShown();
        QVERIFY(m_devices.startCamera());
        QTRY_VERIFY_WITH_TIMEOUT(c.session->isRunning(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(c.preView->framesShown() > frames, kWaitMs);
        QVERIFY(c.preView->notice().isEmpty());
        QCOMPARE(c.videoCaptureDevice->localizedName, QString("Test Camera"));
        QVERIFY(app.record());
    }
};

QTEST_MAIN(TestCaptureLifecycle)
#include "test_capture_lifecycle.moc"
