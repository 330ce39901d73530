// The capture engine without devices: which devices and modes it picks, and
// real recordings from the test picture and tone.
#include "capture/capture_devices.h"
#include "capture/capture_session.h"
#include "capture/movie_file_output.h"
#include "capture/preview_view.h"
#include "capture/required_elements.h"
#include "capture/video_mode.h"
#include "support/movie_facts.h"
#include "support/report_log.h"
#include "support/test_sources.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

// Checks a capture library at three levels: plain choices from tables of input, recordings made
// inside this process, and a separate recorder process that gets killed. The in-process recordings
// mostly go through record(), which starts a take, stops it by a timer and waits in the event loop
// for the finish, while a ReportLog keeps the order, thread and error of each report. Tests then
// compare that log, the output's counters and the file as read back from disk. The movies share
// one temporary directory, so each test and data row writes under a name of its own.
Q_DECLARE_METATYPE(QList<DeviceDescription>)

namespace {

// One recording of about `ms` milliseconds, stopped by a timer.
struct Take {
    // Measured with the ReportLog's clock, so it can be compared with the times of the reports.
    qint64 lengthMs = 0; // from the return of the start call to the stop call
    // Stays -1 until record() has run to its end; the time runs from the stop call to the last
    // report in the log.
    qint64 stopToFinishMs = -1;
};

// QVERIFY returns only from the function it stands in, so a failure here ends this helper and not
// the test that called it. Callers must look at QTest::currentTestFailed() before they use the
// take, which is filled in only after every check has passed.
void record(MovieFileOutput *output, const QString &path, int ms, ReportLog &log, Take *take)
{
    // Both spies are connected before the start call so that no report can slip by.
    // QSignalSpy::wait() succeeds only on a signal that arrives during the wait, so the check
    // below also demands that didStart comes through the event loop and not from within the start
    // call.
    QSignalSpy started(&log, &ReportLog::started);
    QSignalSpy finished(&log, &ReportLog::finished);
    qint64 stopAt = -1;
    output->startRecordingToOutputFileURL(path, &log);
    // The output takes frames from here: building its pipeline (the
    // encoders loaded, in a new process) is no recorded time.
    const qint64 startAt = log.clock.elapsed();
    QVERIFY2(started.wait(10000), "no didStartRecording");
    QVERIFY(output->isRecording());
    // The wait for didStart has already used up part of the take, so only the rest is put on the
    // timer: with ms at 800 and the report seen 120 ms after startAt, it fires after 680 ms. When
    // the report took longer than ms, the difference is negative and qMax turns it into an
    // immediate stop.
    QTimer::singleShot(qMax<qint64>(0, ms - (log.clock.elapsed() - startAt)), output, [&] {
        stopAt = log.clock.elapsed();
        output->stopRecording();
    });
    // The 15 seconds beyond the take are room for closing the file. The macro runs the event loop
    // while it waits, which is what lets the stop timer fire and the reports arrive.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, ms + 15000);
    QVERIFY2(stopAt >= 0, "finished before it was stopped");
    // Taken from the moment the timer really fired, not from ms, so a late timer makes the take
    // longer instead of spoiling the comparison with the movie's duration.
    take->lengthMs = stopAt - startAt;
    take->stopToFinishMs = log.last().atMs - stopAt;
}

// Gives a 640x360 session fed by test sources. Without a view the callback does nothing, which
// suits tests that look only at the file or the reports.
std::unique_ptr<CaptureSession> testSession(PreviewView *view = nullptr)
{
    return testSourceSession(QSize(640, 360), [view](CaptureSession &session) {
        if (view)
            view->attach(&session);
    });
}

// An element taken out of GStreamer's registry for as long as this lives,
// as if its plugin were not installed.
class HiddenElement
{
public:
    // The lookup gives null for a name the registry does not know, and then nothing is removed.
    // The handle holds on to the feature while the registry is without it, so that the destructor
    // can put the same one back.
    explicit HiddenElement(const QString &name)
        : m_feature(PluginFeatureHandle::adopt(gst_registry_lookup_feature(gst_registry_get(), qPrintable(name))))
    {
        if (m_feature)
            gst_registry_remove_feature(gst_registry_get(), m_feature.get());
    }
    // Runs on each way out of a test, a failed QVERIFY included, so later tests and data rows find
    // the element installed again.
    ~HiddenElement()
    {
        if (m_feature)
            gst_registry_add_feature(gst_registry_get(), m_feature.get());
    }
    // A copy would put the same feature back a second time, so the object stays where it was made.
    HiddenElement(const HiddenElement &) = delete;
    HiddenElement &operator=(const HiddenElement &) = delete;

    // False when the name was not in the registry to begin with. Tests check it first, since a
    // misspelt element would otherwise leave nothing hidden and the failure they look for would
    // never come.
    bool hides() const { return bool(m_feature); }

private:
    PluginFeatureHandle m_feature;
};

// Keeps only two totals, the number of samples and the highest absolute value, which is enough to
// tell that sound arrived and was not silence. They are atomic so that the test may read them
// while another thread delivers samples.
struct CountingSpeechSink : SpeechSink {
    std::atomic<qint64> samples{0};
    std::atomic<int> loudest{0};

    void hearSpeech(const qint16 *data, qsizetype count) override
    {
        int peak = 0;
        // Each sample is widened to int before qAbs because -32768 has no positive counterpart in
        // 16 bits; as an int it gives 32768. An empty buffer leaves the peak at 0 and so cannot
        // change loudest.
        for (qsizetype i = 0; i < count; ++i)
            peak = qMax(peak, qAbs(int(data[i])));
        if (peak > loudest)
            loudest = peak;
        samples += count;
    }
};

// Fills the description by position, so the order here must follow the fields of
// DeviceDescription. Only the name is read as UTF-8; the other strings are plain identifiers.
DeviceDescription device(const char *name, const char *provider, const char *node, const char *serial,
                         bool monitor = false)
{
    return {QString::fromUtf8(name), QString::fromLatin1(provider), QString::fromLatin1(node),
            QString::fromLatin1(serial), monitor};
}

} // namespace

class TestCaptureEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Qt Test runs this before the other slots and skips them all if it fails, so a machine
    // without the needed elements gives one message naming them instead of a row of failed
    // recordings. GStreamer has to be set up before its registry can be asked.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ensureGstreamer();
        const QStringList missing = missingElements();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
    }

    // The expected lists hold indexes into the found list, in the order the devices are to be
    // offered: {1, 0} means that the second device found comes first. Both the selection and the
    // sorting are checked by one comparison.
    void offersEachDeviceOnceByName_data()
    {
        // A column type must be known to Qt's meta type system, which is why the list of
        // descriptions is declared as a meta type at the top.
        QTest::addColumn<QList<DeviceDescription>>("found");
        QTest::addColumn<QList<int>>("offered");

        QTest::newRow("nothing") << QList<DeviceDescription>{} << QList<int>{};
        QTest::newRow("monitors left out")
            << QList{device("Monitor of Speakers", "pulse", "alsa_output.pci", "40", true),
                     device("Built-in Microphone", "pipewire", "alsa_input.pci", "41"),
                     device("Monitor of HDMI", "pipewire", "alsa_output.hdmi", "42", true)}
            << QList<int>{1};
        QTest::newRow("one node, Pulse first: PipeWire's entry")
            << QList{device("USB Microphone", "pulse", "usb-mic", "55"),
                     device("USB Microphone", "pipewire", "usb-mic", "55")}
            << QList<int>{1};
        QTest::newRow("one node, PipeWire first: PipeWire's entry")
            << QList{device("USB Microphone", "pipewire", "usb-mic", "55"),
                     device("USB Microphone", "pulse", "usb-mic", "55")}
            << QList<int>{0};
        // The names are equal, so the node names decide the order: usb-1 sorts before usb-2, which
        // puts index 1 first. Merging by name alone would lose one of two identical cameras.
        QTest::newRow("one name on two nodes: both, by node")
            << QList{device("USB Camera", "pipewire", "v4l2_input.usb-2", "61"),
                     device("USB Camera", "pipewire", "v4l2_input.usb-1", "60")}
            << QList<int>{1, 0};
        // A plain text sort would put Webcam 10 before Webcam 2, because the character 1 comes
        // before 2. Expected is Built-in Camera (1), Webcam 2 (2), Webcam 10 (0).
        QTest::newRow("sorted by name, numbers as numbers") << QList{
            device("Webcam 10", "pipewire", "cam-10", "80"), device("Built-in Camera", "pipewire", "cam-b", "81"),
            device("Webcam 2", "pipewire", "cam-2", "82")} << QList<int>{1, 2, 0};
        // An empty node name says nothing about identity, so two devices that both lack one must
        // not be taken for the same node.
        QTest::newRow("V4L2 devices without node names all kept")
            << QList{device("USB Camera", "v4l2", "", ""), device("Integrated Camera", "v4l2", "", "")}
            << QList<int>{1, 0};
    }

    void offersEachDeviceOnceByName()
    {
        QFETCH(QList<DeviceDescription>, found);
        QFETCH(QList<int>, offered);
        QCOMPARE(devicesToOffer(found), offered);
    }

    // Chosen modes are compared as text, so the field order matters: the raw modes come out as
    // width, height, framerate and then format, whatever the order in the offer, and the JPEG
    // modes carry no format. Every row keeps to the given size limit, and the last four expect no
    // mode at all.
    void choosesTheVideoMode_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QSize>("limit");
        QTest::addColumn<QString>("chosen"); // empty: no mode

        const QSize hd(1920, 1080);
        const QString anySize = QStringLiteral(
            "video/x-raw,format={I420,YUY2},width=[1,2147483647],height=[1,2147483647],framerate=[0/1,2147483647/1]");
        QTest::newRow("MJPEG at 30 beats raw at 5") << "video/x-raw,format=YUY2,width=1920,height=1080,framerate=5/1;"
                                                       "image/jpeg,width=1920,height=1080,framerate=30/1"
                                                    << hd << "image/jpeg,width=1920,height=1080,framerate=30/1";
        QTest::newRow("the larger raw mode") << "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1;"
                                                "video/x-raw,format=YUY2,width=1920,height=1080,framerate=30/1"
                                             << hd << "video/x-raw,width=1920,height=1080,framerate=30/1,format=YUY2";
        QTest::newRow("raw before MJPEG of the same mode")
            << "image/jpeg,width=1920,height=1080,framerate=30/1;"
               "video/x-raw,format=NV12,width=1920,height=1080,framerate=30/1"
            << hd << "video/x-raw,width=1920,height=1080,framerate=30/1,format=NV12";
        QTest::newRow("4K modes left out") << "video/x-raw,format=NV12,width=3840,height=2160,framerate=30/1;"
                                              "image/jpeg,width=3840,height=2160,framerate=30/1;"
                                              "image/jpeg,width=1920,height=1080,framerate=30/1;"
                                              "video/x-raw,format=NV12,width=1280,height=720,framerate=30/1"
                                           << hd << "image/jpeg,width=1920,height=1080,framerate=30/1";
        // A range that reaches past the limit is still usable, unlike a fixed 4K mode: width
        // [160,3840] contains 1920 and height [120,2160] contains 1080, so the limit itself is
        // chosen, at the top rate of 30.
        QTest::newRow("4K range capped at 1080p")
            << "video/x-raw,format=NV12,width=[160,3840],height=[120,2160],framerate=[1/1,30/1]" << hd
            << "video/x-raw,width=1920,height=1080,framerate=30/1,format=NV12";
        // Frame rate outranks size here: 1280x720 at 30 wins over 1920x1080 at 15.
        QTest::newRow("smooth 720p before slow 1080p")
            << "video/x-raw,format=YUY2,width=1920,height=1080,framerate=15/1;"
               "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1"
            << hd << "video/x-raw,width=1280,height=720,framerate=30/1,format=YUY2";
        // With nothing at 30 on offer, size decides again, even against a better rate: 1280x720
        // wins although 640x480 would run at 15. Of its two rates, 10/1 is taken because 15/2 is
        // only 7.5.
        QTest::newRow("only slow modes: the largest")
            << "video/x-raw,format=YUY2,width=640,height=480,framerate=15/1;"
               "video/x-raw,format=YUY2,width=1280,height=720,framerate={10/1,15/2}"
            << hd << "video/x-raw,width=1280,height=720,framerate=10/1,format=YUY2";
        // The offer allows absurd sizes and rates, so the result has to come from the limit and
        // from 30 frames a second, not from the upper ends of the ranges. The format is the first
        // in the offered list.
        QTest::newRow("ranges: the size limit at 30")
            << anySize << hd << "video/x-raw,width=1920,height=1080,framerate=30/1,format=I420";
        QTest::newRow("ranges, 720p limit")
            << anySize << QSize(1280, 720) << "video/x-raw,width=1280,height=720,framerate=30/1,format=I420";
        QTest::newRow("fixed modes, 720p limit")
            << "video/x-raw,format=YUY2,width=1920,height=1080,framerate=30/1;"
               "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1;"
               "video/x-raw,format=YUY2,width=640,height=360,framerate=30/1"
            << QSize(1280, 720) << "video/x-raw,width=1280,height=720,framerate=30/1,format=YUY2";
        QTest::newRow("no video") << "audio/x-raw,format=S16LE,rate=48000,channels=2" << hd << QString();
        // The format, size and rate would all fit; only the memory feature on the caps rules the
        // mode out.
        QTest::newRow("GPU memory only")
            << "video/x-raw(memory:DMABuf),format=NV12,width=1920,height=1080,framerate=30/1" << hd << QString();
        // ANY and EMPTY contain no structure to read a mode from, so they check that the choice
        // copes with caps that have nothing to go through.
        QTest::newRow("ANY") << "ANY" << hd << QString();
        QTest::newRow("EMPTY") << "EMPTY" << hd << QString();
    }

    void choosesTheVideoMode()
    {
        QFETCH(QString, offered);
        QFETCH(QSize, limit);
        QFETCH(QString, chosen);
        const CapsHandle caps = CapsHandle::adopt(gst_caps_from_string(offered.toUtf8().constData()));
        QVERIFY2(caps, "caps do not parse");
        const std::optional<VideoMode> mode = chooseVideoMode(caps.get(), limit.width(), limit.height());
        // A missing mode becomes an empty string, which lets rows without a result share the
        // comparison with the others.
        QCOMPARE(mode ? mode->caps() : QString(), chosen);
        if (mode) {
            // The caps that fix the source must be ones it accepts.
            const CapsHandle fixed = CapsHandle::adopt(gst_caps_from_string(mode->caps().toUtf8().constData()));
            QVERIFY(fixed);
            QVERIFY(gst_caps_can_intersect(fixed.get(), caps.get()));
        }
    }

    void tellsMoviesFromOtherFiles_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << false << QByteArray();
        QTest::newRow("empty") << true << QByteArray();
        QTest::newRow("text") << true << QByteArray("This is not a movie.\n");
        // A QuickTime file type box and nothing else.
        QTest::newRow("header only") << true << QByteArray::fromHex("0000001466747970717420200000000071742020");
    }

    void tellsMoviesFromOtherFiles()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        const QString path = file(QStringLiteral("not-a-movie-%1.mov").arg(QTest::currentDataTag()));
        // The braces matter: the file object closes, and so writes out its buffer, before the path
        // is examined. The row with exists false creates nothing and tests a path that is not
        // there.
        if (exists) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(content), content.size());
        }
        QVERIFY(!isPlayableMovie(path));
    }

    // The speech recogniser hears the microphone through the same branch
    // while the take records it.
    void recordsAPlayableMovie()
    {
        auto session = testSession();
        QVERIFY(session->isRunning());
        QCOMPARE(session->videoSize(), QSize(640, 360));
        CountingSpeechSink speech;
        session->setSpeechSink(&speech);
        MovieFileOutput *output = session->movieFileOutput();
        ReportLog log;
        Take take;
        const QString path = file(QStringLiteral("three-seconds.mov"));
        // Only samples that arrive from here on count. The span also covers the start and the
        // finish of the take, so it is a little longer than lengthMs, which is why the check below
        // sets only a lower bound.
        const qint64 heardBefore = speech.samples;
        record(output, path, 3000, log, &take);
        // The sink is a local declared after the session and is destroyed before it, so it has to
        // be detached first. This stands ahead of the early return so that a failed take detaches
        // it as well.
        session->setSpeechSink(nullptr);
        if (QTest::currentTestFailed())
            return;
        const qint64 heard = speech.samples - heardBefore;
        // Expects 16 samples per millisecond and accepts 80 percent of them: a take of 3000 ms
        // would give 48000 samples and needs at least 38400.
        QVERIFY2(heard >= take.lengthMs * 16 * 8 / 10,
                 qPrintable(QStringLiteral("%1 samples heard in %2 ms").arg(heard).arg(take.lengthMs)));
        QVERIFY(speech.loudest > 1000); // the test source's tone, not silence

        QCOMPARE(log.kinds(), (QStringList{"didStart", "willFinish", "didFinish"}));
        for (const ReportLog::Report &report : std::as_const(log.reports)) {
            QCOMPARE(report.path, path);
            QCOMPARE(report.thread, qApp->thread());
            QCOMPARE(report.failure, std::nullopt);
        }
        QCOMPARE(log.last().error, QString());
        QVERIFY(log.last().complete);
        QVERIFY2(take.stopToFinishMs < 1000,
                 qPrintable(QStringLiteral("stopping took %1 ms").arg(take.stopToFinishMs)));

        QVERIFY(isPlayableMovie(path));
        const MovieFacts facts = discover(path);
        QVERIFY(facts.discovered);
        QCOMPARE(facts.container, QStringLiteral("video/quicktime"));
        QCOMPARE(facts.video, QStringList{"video/x-h264"});
        QCOMPARE(facts.audio, QStringList{"audio/mpeg,mpegversion=4"});
        QCOMPARE(facts.videoSize, QSize(640, 360));
        const double expected = take.lengthMs / 1000.0;
        // The movie may differ from the measured take by a tenth either way, so about 0.3 seconds
        // for a take of three.
        QVERIFY2(qAbs(facts.seconds - expected) <= 0.1 * expected,
                 qPrintable(QStringLiteral("%1 s recorded in %2 s").arg(facts.seconds).arg(expected)));

        const RecordingStats stats = output->stats();
        QVERIFY(stats.videoFrames > 0);
        QVERIFY(stats.audioBuffers > 0);
        QCOMPARE(stats.droppedVideoFrames, 0);
        // Picture and sound end together.
        QVERIFY2(qAbs(stats.lastAudioEndNs - stats.lastVideoEndNs) < 100 * GST_MSECOND,
                 qPrintable(QStringLiteral("audio ends %1 ms after the video")
                                .arg((stats.lastAudioEndNs - stats.lastVideoEndNs) / 1e6)));
        QVERIFY(!output->isRecording());
    }

    void recordsAgainAndAgainInOneSession()
    {
        // Declared before the session so that it outlives it: locals are destroyed in reverse
        // order, and the session has this view attached.
        PreviewView view;
        view.resize(320, 180);
        view.show();
        auto session = testSession(&view);
        QVERIFY(session->isRunning());
        MovieFileOutput *output = session->movieFileOutput();
        for (int cycle = 0; cycle < 5; ++cycle) {
            // Each cycle gets a fresh log, so the kinds compared below belong to that take alone.
            ReportLog log;
            Take take;
            const QString path = file(QStringLiteral("cycle-%1.mov").arg(cycle));
            // The window grows in the middle of one take: the preview follows
            // and the recording goes on untouched.
            if (cycle == 2)
                QTimer::singleShot(400, &view, [&view] { view.resize(400, 300); });
            record(output, path, 800, log, &take);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(log.kinds(), (QStringList{"didStart", "willFinish", "didFinish"}));
            QVERIFY2(log.last().complete, qPrintable(log.last().error));
            QVERIFY(isPlayableMovie(path));
            QCOMPARE(discover(path).videoSize, QSize(640, 360));

            // The preview goes on after each recording, into the window.
            const qint64 frames = session->previewFrames();
            const qint64 shown = view.framesShown();
            // Two counters are watched because they can fail apart: the session may go on
            // producing preview frames while none reaches the window.
            QTRY_VERIFY_WITH_TIMEOUT(session->previewFrames() > frames, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(view.framesShown() > shown, 5000);
            // Made at the size the window shows it, the picture's shape kept.
            const QSize expected = cycle < 2 ? QSize(320, 180) : QSize(416, 234);
            // From the third cycle the view is 400x300. The 16:9 picture is bound by the width of
            // 400, which is rounded up to 416, and 416 * 360 / 640 gives a height of 234. The
            // comparison is retried because a frame of the old size may still be the current one.
            QTRY_COMPARE_WITH_TIMEOUT(view.currentFrame().size(), expected, 5000);
        }
        // The last frame stays paintable after its pipeline is gone.
        session.reset();
        QVERIFY(!view.grab().isNull());
        QCOMPARE(view.currentFrame().size(), QSize(416, 234));
    }

    // The picture is fitted inside the view and its width rounded up to a step, but not past the
    // picture's own width. A view of 1000x180 leaves room for 180 * 1280 / 720 = 320, already on a
    // step; a width of 410 becomes 416. A view without a size still gets 32, so the preview never
    // asks for a width of zero.
    void sizesThePreviewForItsView_data()
    {
        QTest::addColumn<QSize>("display");
        QTest::addColumn<QSize>("video");
        QTest::addColumn<int>("width");
        QTest::newRow("wide view: bound by its height") << QSize(1000, 180) << QSize(1280, 720) << 320;
        QTest::newRow("tall view: bound by its width") << QSize(410, 900) << QSize(1280, 720) << 416;
        QTest::newRow("on a step") << QSize(640, 360) << QSize(1280, 720) << 640;
        QTest::newRow("never wider than the picture") << QSize(2560, 1440) << QSize(1280, 720) << 1280;
        QTest::newRow("a view with no size yet") << QSize(0, 0) << QSize(1280, 720) << 32;
        QTest::newRow("picture size unknown") << QSize(410, 270) << QSize() << 416;
    }

    void sizesThePreviewForItsView()
    {
        QFETCH(QSize, display);
        QFETCH(QSize, video);
        QFETCH(int, width);
        QCOMPARE(CaptureSession::previewWidthFor(display, video), width);
    }

    void writeErrorEndsOnlyTheRecording()
    {
        if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QSKIP("/dev/full is not writable here");
        auto session = testSession();
        MovieFileOutput *output = session->movieFileOutput();
        ReportLog log;
        QSignalSpy finished(&log, &ReportLog::finished);
        // On Linux this device accepts being opened and fails each write with "no space left", so
        // the error comes only once data is written and not as a refusal to open the path.
        output->startRecordingToOutputFileURL(QStringLiteral("/dev/full"), &log);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 15000);
        QVERIFY(!output->isRecording());
        // Only the last two reports are fixed. Whether didStart came before them depends on how
        // early the first write fails, so the test leaves that open.
        QCOMPARE(log.kinds().mid(log.kinds().size() - 2), (QStringList{"willFinish", "didFinish"}));
        QVERIFY(!log.last().error.isEmpty());
        QVERIFY(!log.last().complete);
        // Writing to /dev/full fails as on a full disk.
        QCOMPARE(log.reports.at(log.reports.size() - 2).failure, CaptureFailure::Kind::DiskFull);
        QCOMPARE(log.last().failure, CaptureFailure::Kind::DiskFull);
        for (const ReportLog::Report &report : std::as_const(log.reports))
            QCOMPARE(report.thread, qApp->thread());

        // The session and its preview carry on, and so does the next recording.
        QVERIFY(session->isRunning());
        const qint64 frames = session->previewFrames();
        QTRY_VERIFY_WITH_TIMEOUT(session->previewFrames() > frames, 5000);
        ReportLog next;
        Take take;
        const QString path = file(QStringLiteral("after-write-error.mov"));
        // Uses the same session and output as the failed take, so anything left over from the
        // failure would show up here.
        record(output, path, 1000, next, &take);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(next.last().complete, qPrintable(next.last().error));
        QVERIFY(isPlayableMovie(path));
    }

    // The recording's elements are checked when it starts: one that is not
    // installed refuses the recording, names the element and writes
    // nothing, while the preview goes on.
    void missingEncoderRefusesOnlyTheRecording_data()
    {
        QTest::addColumn<QString>("element");
        QTest::newRow("AAC encoder") << "avenc_aac";
        QTest::newRow("H.264 encoder") << "x264enc";
        QTest::newRow("QuickTime muxer") << "qtmux";
    }

    void missingEncoderRefusesOnlyTheRecording()
    {
        QFETCH(QString, element);
        // Hidden before the session is built and, being declared first, put back only after the
        // session and the view are gone.
        const HiddenElement hidden(element);
        QVERIFY(hidden.hides());
        // The lists are compared whole: exactly the hidden element is missing for recording and
        // nothing for the preview, so a failure further down can come only from this element.
        QCOMPARE(missingElements(CapturePart::Recording), QStringList{element});
        QCOMPARE(missingElements(CapturePart::Preview), QStringList());

        PreviewView view;
        view.resize(320, 180);
        view.show();
        auto session = testSession(&view);
        QVERIFY(session->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(view.framesShown() > 0, 5000);

        MovieFileOutput *output = session->movieFileOutput();
        ReportLog log;
        QSignalSpy finished(&log, &ReportLog::finished);
        const QString path = file(QStringLiteral("without-%1.mov").arg(element));
        output->startRecordingToOutputFileURL(path, &log);
        // As wait() counts only signals that arrive during the wait, a refusal too has to be
        // reported through the event loop, after the start call has returned.
        QVERIFY(finished.wait(5000));
        // There is no didStart, since no frame was ever taken, yet the closing pair still comes,
        // so a listener can rely on didFinish in this case as well.
        QCOMPARE(log.kinds(), (QStringList{"willFinish", "didFinish"}));
        QCOMPARE(log.last().error, QStringLiteral("the GStreamer element %1 is not installed").arg(element));
        for (const ReportLog::Report &report : std::as_const(log.reports))
            QCOMPARE(report.failure, CaptureFailure::Kind::MissingElements);
        QVERIFY(!log.last().complete);
        QVERIFY(log.allOnMainThread());
        QVERIFY(!output->isRecording());
        QVERIFY(!QFileInfo::exists(path));

        QVERIFY(session->isRunning());
        const qint64 shown = view.framesShown();
        QTRY_VERIFY_WITH_TIMEOUT(view.framesShown() > shown, 5000);
    }

    // Without an element of its own, or with a camera that gives no
    // source, the session does not start, and says why.
    void sessionThatCannotStartSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<CaptureFailure::Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("preview element not installed") << "videoconvertscale" << CaptureFailure::Kind::MissingElements
                                                       << "the GStreamer element videoconvertscale is not installed";
        QTest::newRow("camera cannot be opened")
            << "camera" << CaptureFailure::Kind::DeviceUnavailable << "cannot open the camera Unplugged Camera";
    }

    void sessionThatCannotStartSaysWhy()
    {
        QFETCH(QString, fault);
        QFETCH(CaptureFailure::Kind, kind);
        QFETCH(QString, text);
        // Only one of the two rows hides an element, and HiddenElement cannot be copied, so the
        // optional lets it be built in place when needed and still restores the registry at the
        // end of the test.
        std::optional<HiddenElement> hidden;
        CaptureDevice camera = CaptureDevice::testSource(MediaKind::Video);
        if (fault == "camera") {
            camera.localizedName = QStringLiteral("Unplugged Camera");
            // Stands in for a camera that is listed but cannot be opened: the factory hands back
            // no element. The name set above it must turn up in the error text.
            camera.makeSource = [] { return static_cast<GstElement *>(nullptr); };
        } else {
            hidden.emplace(fault);
            QVERIFY(hidden->hides());
        }
        CaptureSession session;
        QSignalSpy runtimeError(&session, &CaptureSession::runtimeError);
        session.addInput(camera);
        session.startRunning();
        QVERIFY(!session.isRunning());
        // Counted without running the event loop, so the error has to be emitted before
        // startRunning() returns, and just once.
        QCOMPARE(runtimeError.count(), 1);
        const auto failure = runtimeError.constFirst().constFirst().value<CaptureFailure>();
        QCOMPARE(failure.text, text);
        QCOMPARE(failure.kind, kind);
        // Refused before it ran: no loss to explain.
        QVERIFY(!session.loss());
    }

    // Whether the file is playable is asked on a worker: however long that
    // takes, the main thread goes on, and the finish report follows the
    // answer, after the others.
    void slowFinishCheckLeavesTheWindowResponsive()
    {
        auto session = testSession();
        MovieFileOutput *output = session->movieFileOutput();
        // The two semaphores form a handshake: the worker releases checking when it has entered
        // the check, then blocks on answer until the test lets it go on.
        QSemaphore checking, answer;
        // A failed check returns from the test early, and without this the worker would wait for
        // an answer forever. On the normal path it adds a second permit that nobody takes.
        // Declared after the semaphores, it runs before they are destroyed.
        const auto release = qScopeGuard([&answer] { answer.release(); });
        QThread *checkThread = nullptr;
        // The thread is stored before checking is released, and the test reads it only after it
        // has seen that permit, so the two threads do not touch the pointer at once.
        output->setPlayableCheck([&](const QString &checked) {
            checkThread = QThread::currentThread();
            checking.release();
            answer.acquire();
            return playableSeconds(checked);
        });
        ReportLog log;
        QSignalSpy started(&log, &ReportLog::started);
        QSignalSpy finished(&log, &ReportLog::finished);
        const QString path = file(QStringLiteral("slow-check.mov"));
        output->startRecordingToOutputFileURL(path, &log);
        QVERIFY(started.wait(10000));
        // The frame count makes sure there is a real movie to check when the stop comes, however
        // slowly the encoder gets going.
        QTRY_VERIFY_WITH_TIMEOUT(output->stats().videoFrames >= 15, 10000);
        output->stopRecording();

        QTRY_VERIFY_WITH_TIMEOUT(checking.available() == 1, 10000);
        QVERIFY(checkThread != qApp->thread());
        // The check holds; timers on the main thread keep firing meanwhile.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);
        // Ten ticks of 20 ms take at least about 200 ms, all while the worker is held. If the main
        // thread waited for the check, no tick would arrive and this would time out.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 5000);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(log.kinds(), (QStringList{"didStart", "willFinish"}));

        answer.release();
        QVERIFY(finished.wait(10000));
        QCOMPARE(log.kinds(), (QStringList{"didStart", "willFinish", "didFinish"}));
        QVERIFY(log.allOnMainThread());
        QVERIFY2(log.last().complete, qPrintable(log.last().error));
        // The check captures this function's locals by reference, so it must not stay set on the
        // output after they are gone.
        output->setPlayableCheck({});
    }

    void stopWithoutRecordingDoesNothing()
    {
        // An output that belongs to no session: stopping it must cope with having nothing to stop.
        MovieFileOutput idle;
        idle.stopRecording();
        QVERIFY(!idle.isRecording());

        auto session = testSession();
        MovieFileOutput *output = session->movieFileOutput();
        ReportLog log;
        QSignalSpy finished(&log, &ReportLog::finished);
        // The log is not yet known to the output, so what shows a stray effect of this stop is the
        // take that follows, which must still start and finish normally.
        output->stopRecording();
        Take take;
        record(output, file(QStringLiteral("stop-twice.mov")), 500, log, &take);
        if (QTest::currentTestFailed())
            return;
        // A second stop after the finish, and a stop of nothing, report nothing.
        const int reports = log.reports.size();
        output->stopRecording();
        // The wait is meant to run out: it gives a late report half a second to appear. Comparing
        // the size of the log afterwards also catches reports other than the finish.
        QVERIFY(!finished.wait(500));
        QCOMPARE(log.reports.size(), reports);
        QVERIFY(session->isRunning());
    }

    // The recorder killed at moments spread over a header rewrite period:
    // the movie left plays and holds all but the last second at most.
    void killedRecorderLosesUnderASecond_data()
    {
        QTest::addColumn<int>("killAtMs");
        for (const int ms : {3000, 3150, 3300, 3450})
            QTest::addRow("killed at %d ms", ms) << ms;
    }

    void killedRecorderLosesUnderASecond()
    {
        QFETCH(int, killAtMs);
        const QString path = file(QStringLiteral("killed-%1.mov").arg(killAtMs));
        QProcess recorder;
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The recorder is asked for 20 seconds, far beyond the latest kill, so it cannot finish by
        // itself first. Its error output goes straight to the test's own, which leaves standard
        // output for the word looked for below.
        recorder.start(QStringLiteral(VELLICUE_CAPTURE),
                       {"--record", "20", path, "--test-sources", "--size", "640x360"});
        QVERIFY(recorder.waitForStarted(5000));
        QByteArray printed;
        // The output may arrive in pieces, so each retry appends what is new and searches the
        // whole text; a word split over two reads is still found.
        QTRY_VERIFY_WITH_TIMEOUT((printed += recorder.readAllStandardOutput()).contains("recording"), 10000);
        QElapsedTimer recorded;
        recorded.start();
        QTest::qWait(killAtMs);
        // On Unix this sends SIGKILL, which a process cannot catch, so the recorder gets no chance
        // to close the movie. What is on disk at that moment is all there is.
        recorder.kill();
        const double elapsed = recorded.elapsed() / 1000.0;
        QVERIFY(recorder.waitForFinished(5000));
        // A crash exit proves that the kill ended the process and that it had not already stopped
        // with a finished file.
        QCOMPARE(recorder.exitStatus(), QProcess::CrashExit);

        QVERIFY(isPlayableMovie(path));
        const MovieFacts facts = discover(path);
        QCOMPARE(facts.video, QStringList{"video/x-h264"});
        // The clock starts when the recorder's message is seen and is read right after the kill. A
        // take that ran 3.45 seconds must therefore have left more than 2.45 seconds of movie.
        QVERIFY2(elapsed - facts.seconds < 1.0,
                 qPrintable(QStringLiteral("%1 s kept of %2 s").arg(facts.seconds).arg(elapsed)));
    }
};

// The class has Q_OBJECT in a source file and not in a header, so the generated moc code has to be
// included after it, or the program does not link.
QTEST_MAIN(TestCaptureEngine)
#include "test_capture_engine.moc"
