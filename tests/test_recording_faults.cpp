// Recordings whose encoder or file falls behind the camera, or whose disk
// fills up: what waits in front of the encoders stays bounded, dropped
// frames are counted, the movie keeps the take's length, and a movie cut
// short by a full disk plays to its end. Each fault ends the recording with
// a failure of its own kind.
#include "capture/capture_devices.h"
#include "capture/capture_session.h"
#include "capture/movie_compaction.h"
#include "capture/movie_file_output.h"
#include "capture/take_compaction.h"
#include "capture/take_journal.h"
#include "support/file_size_limit.h"
#include "support/movie_facts.h"
#include "support/movie_index.h"
#include "support/report_log.h"
#include "support/small_disk.h"
#include "support/test_sources.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

constexpr GstClockTime kFrame = GST_SECOND / 30; // the test picture's frame

GstPadProbeReturn slowDown(GstPad *, GstPadProbeInfo *, gpointer)
{
    g_usleep(60 * 1000); // about 16 frames a second against the camera's 30
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn holdBack(GstPad *, GstPadProbeInfo *, gpointer)
{
    return GST_PAD_PROBE_OK; // a blocking probe: nothing passes until the pad is flushed
}

// The most each appsrc of a recording holds, sampled on the main thread.
class LevelWatch
{
public:
    void attach(GstElement *pipeline)
    {
        m_video = ElementHandle::adopt(gst_bin_get_by_name(GST_BIN(pipeline), "video"));
        m_audio = ElementHandle::adopt(gst_bin_get_by_name(GST_BIN(pipeline), "audio"));
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_maxVideo = std::max(m_maxVideo, level(m_video, true));
            m_maxAudio = std::max(m_maxAudio, level(m_audio, false));
        });
        m_timer.start(10);
    }
    GstClockTime maxVideo() const { return m_maxVideo; }
    GstClockTime maxAudio() const { return m_maxAudio; }

private:
    // Video in frames of the test picture, sound in time.
    static GstClockTime level(const ElementHandle &source, bool frames)
    {
        guint64 time = 0, buffers = 0;
        if (source)
            g_object_get(source.get(), "current-level-time", &time, "current-level-buffers", &buffers, nullptr);
        return frames ? buffers * kFrame : time;
    }

    ElementHandle m_video, m_audio;
    QTimer m_timer;
    GstClockTime m_maxVideo = 0, m_maxAudio = 0;
};

// Every recording of the output gets a probe on one pad (the encoder's
// input slowed, the muxer's output held back) and its queues watched; the
// frames it will drop are expected in the log.
void probeRecordings(MovieFileOutput *output, LevelWatch &levels, const char *element, const char *pad,
                     GstPadProbeType type, GstPadProbeCallback callback)
{
    output->setPipelineHook([&levels, element, pad, type, callback](GstElement *pipeline) {
        const ElementHandle found = ElementHandle::adopt(gst_bin_get_by_name(GST_BIN(pipeline), element));
        const PadHandle target = PadHandle::adopt(gst_element_get_static_pad(found.get(), pad));
        gst_pad_add_probe(target.get(), type, callback, nullptr, nullptr);
        levels.attach(pipeline);
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the video encoder falls behind"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("frames dropped: the video encoder did not keep up"));
}

// A test source whose element is kept in *made (owned by the session's
// pipeline), so that it can be made to fail.
CaptureDevice keptSource(MediaKind kind, GstElement **made)
{
    CaptureDevice device = CaptureDevice::testSource(kind);
    device.makeSource = [make = device.makeSource, made] { return *made = make(); };
    return device;
}

// The device behind a source fails as a device does: its element posts an error.
void failSource(GstElement *source)
{
    const ErrorHandle error = ErrorHandle::adopt(
        g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "the device stopped answering"));
    gst_element_post_message(source, gst_message_new_error(GST_OBJECT_CAST(source), error.get(), nullptr));
}

} // namespace

class TestRecordingFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ensureGstreamer();
    }

    void slowEncoderDropsCountedFramesAndKeepsTheTakesLength()
    {
        auto session = testSourceSession();
        QVERIFY(session->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(session->previewFrames() > 0, 10000);
        MovieFileOutput *output = session->movieFileOutput();
        QTRY_VERIFY_WITH_TIMEOUT(output->hasVideoEncoderChoice(), 15000);
        const VideoEncoder chosen = output->videoEncoder();
        LevelWatch levels;
        probeRecordings(output, levels, "encoder", "sink", GST_PAD_PROBE_TYPE_BUFFER, slowDown);

        ReportLog log;
        QSignalSpy started(&log, &ReportLog::started);
        QSignalSpy finished(&log, &ReportLog::finished);
        const QString path = m_dir.filePath(QStringLiteral("slow-encoder.mov"));
        output->startRecordingToOutputFileURL(path, &log);
        QElapsedTimer take;
        take.start();
        QVERIFY(started.wait(10000));
        QTest::qWait(6000);
        output->stopRecording();
        const qint64 takeMs = take.elapsed();
        // What waits in front of the encoder is worked through, however long
        // that takes, as long as the file keeps growing.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, MovieFileOutput::kFinishLimitMs + 5000);
        output->setPipelineHook({});

        QVERIFY2(log.last().complete, qPrintable(log.last().error));
        QCOMPARE(log.last().error, QString());
        const RecordingStats stats = output->stats();
        QVERIFY2(stats.droppedVideoFrames > 0, "the encoder kept up after all");
        // Every frame offered is either in the movie or counted as dropped.
        const qint64 offered = stats.videoFrames + stats.droppedVideoFrames;
        QVERIFY2(offered >= takeMs * 30 / 1000 * 8 / 10, qPrintable(QString::number(offered)));
        QVERIFY2(levels.maxVideo() <= 2 * GST_SECOND + kFrame,
                 qPrintable(QStringLiteral("%1 s of video waited").arg(double(levels.maxVideo()) / GST_SECOND)));

        const MovieFacts facts = discover(path);
        QVERIFY(facts.discovered);
        QCOMPARE(facts.video, QStringList{"video/x-h264"});
        // Fewer frames, the same length: the frames around a gap last longer.
        QVERIFY2(qAbs(facts.seconds * 1000 - takeMs) < 500,
                 qPrintable(QStringLiteral("%1 s of a %2 ms take").arg(facts.seconds).arg(takeMs)));

        // The next take of this camera mode starts one preset faster.
        QVERIFY(fasterEncoder(chosen));
        QCOMPARE(output->videoEncoder().displayName(), fasterEncoder(chosen)->displayName());
    }

    // A file that stops taking data (a stalled disk): sound is never
    // dropped, so the recording ends once sound has waited its limit, with
    // an error, and the wait stays bounded.
    void stalledFileEndsTheRecording()
    {
        auto session = testSourceSession();
        QVERIFY(session->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(session->previewFrames() > 0, 10000);
        MovieFileOutput *output = session->movieFileOutput();
        LevelWatch levels;
        probeRecordings(output, levels, "mux", "src",
                        GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER), holdBack);

        ReportLog log;
        QSignalSpy finished(&log, &ReportLog::finished);
        const QString path = m_dir.filePath(QStringLiteral("stalled.mov"));
        output->startRecordingToOutputFileURL(path, &log);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 40000);
        output->setPipelineHook({});

        QCOMPARE(log.kinds(), (QStringList{"didStart", "willFinish", "didFinish"}));
        QVERIFY2(log.last().error.contains(QLatin1String("does not keep up")), qPrintable(log.last().error));
        QCOMPARE(log.reports.at(1).failure, CaptureFailure::Kind::Stalled);
        QCOMPARE(log.last().failure, CaptureFailure::Kind::Stalled);
        QVERIFY(!output->isRecording());
        QVERIFY(session->isRunning());
        QVERIFY(levels.maxVideo() <= 2 * GST_SECOND + kFrame);
        QVERIFY2(levels.maxAudio() <= 10 * GST_SECOND + GST_SECOND / 10,
                 qPrintable(QStringLiteral("%1 s of sound waited").arg(double(levels.maxAudio()) / GST_SECOND)));
    }

    // The disk fills up in the middle of a take: the movie left behind
    // only points to what reached the disk, plays, and the report says how
    // much picture and how much sound are kept. The disk has no room for
    // its compaction: the take waits in the journal, and is compacted once
    // the disk has room. Needs a small file system of its own: root mounts one.
    void fullDiskLeavesAMovieThatPlaysToItsEnd()
    {
        SmallDisk disk(QStringLiteral("256k"));
        if (!disk.trouble().isEmpty())
            QSKIP(qPrintable(disk.trouble()));

        auto session = testSourceSession(QSize(1280, 720));
        QVERIFY(session->isRunning());
        MovieFileOutput *output = session->movieFileOutput();
        const TakeJournal journal(m_dir.filePath(QStringLiteral("full-disk-journal")));
        output->setTakeJournal(journal.file());
        ReportLog log;
        QSignalSpy finished(&log, &ReportLog::finished);
        const QString path = disk.filePath(QStringLiteral("full.mov"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("recording: error from sink"));
        output->startRecordingToOutputFileURL(path, &log);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 60000);

        QCOMPARE(log.kinds(), (QStringList{"didStart", "willFinish", "didFinish"}));
        const ReportLog::Report report = log.last();
        QVERIFY2(report.complete, qPrintable(report.error));
        QCOMPARE(log.reports.at(1).failure, CaptureFailure::Kind::DiskFull);
        QCOMPARE(report.failure, CaptureFailure::Kind::DiskFull);
        const double plays = playableSeconds(path);
        QVERIFY(plays > 0.5);
        // Each stream by its own samples; the movie plays as long as the longer.
        const SampleSeconds samples = sampleSeconds(path);
        const QRegularExpressionMatch said =
            QRegularExpression(
                QStringLiteral("; the first (\\d+\\.\\d) s of picture and (\\d+\\.\\d) s of sound are kept$"))
                .match(report.error);
        QVERIFY2(said.hasMatch(), qPrintable(report.error));
        QVERIFY2(qAbs(said.captured(1).toDouble() - samples.picture) <= 0.051, qPrintable(report.error));
        QVERIFY2(qAbs(said.captured(2).toDouble() - samples.sound) <= 0.051, qPrintable(report.error));
        QVERIFY2(qAbs(qMax(samples.picture, samples.sound) - plays) < 0.1,
                 qPrintable(QStringLiteral("%1 s of picture, %2 s of sound, plays %3 s")
                                .arg(samples.picture)
                                .arg(samples.sound)
                                .arg(plays)));
        const std::optional<qint64> furthest = furthestSampleEnd(path);
        QVERIFY(furthest);
        QVERIFY2(*furthest <= QFileInfo(path).size(),
                 qPrintable(QStringLiteral("samples up to byte %1 of %2").arg(*furthest).arg(QFileInfo(path).size())));
        QVERIFY(session->isRunning());

        // No room for the compact copy: it waits, as it is.
        QVERIFY(!readMovieLayout(path).isCompact());
        QCOMPARE(output->takeCompaction()->waiting(), QStringList{path});
        QCOMPARE(journal.takes(), QStringList{path});
        // Room appears: compacted within a few looks, and it plays as before.
        QVERIFY(disk.grow(QStringLiteral("2m")));
        QTRY_VERIFY_WITH_TIMEOUT(readMovieLayout(path).isCompact(), TakeCompaction::kRoomCheckMs * 5);
        QTRY_COMPARE(output->takeCompaction()->waiting(), QStringList());
        QCOMPARE(journal.takes(), QStringList());
        QCOMPARE(readMovieLayout(path).paddingBytes, 0);
        QCOMPARE(playableSeconds(path), plays);
    }

    // A fault in the middle of a take, or at its start: every report of the
    // recording carries the fault's kind. A fault of the file ends only the
    // recording; a fault of a device ends the session too, and the session
    // tells which device it lost.
    void faultEndsTheRecordingWithItsKind_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<CaptureFailure::Kind>("kind");
        QTest::newRow("saving folder is a file") << "folder is a file" << CaptureFailure::Kind::CannotWrite;
        QTest::newRow("file size limit reached") << "size limit" << CaptureFailure::Kind::CannotWrite;
        QTest::newRow("camera fails") << "camera" << CaptureFailure::Kind::DeviceLost;
        QTest::newRow("microphone fails") << "microphone" << CaptureFailure::Kind::DeviceLost;
    }

    void faultEndsTheRecordingWithItsKind()
    {
        QFETCH(QString, fault);
        QFETCH(CaptureFailure::Kind, kind);
        GstElement *camera = nullptr;
        GstElement *microphone = nullptr;
        CaptureSession session;
        session.setVideoSizeLimit(QSize(320, 180));
        session.beginConfiguration();
        session.addInput(keptSource(MediaKind::Video, &camera));
        session.addInput(keptSource(MediaKind::Audio, &microphone));
        session.commitConfiguration();
        session.startRunning();
        QVERIFY(session.isRunning());
        QSignalSpy runtimeError(&session, &CaptureSession::runtimeError);
        MovieFileOutput *output = session.movieFileOutput();

        QString path = m_dir.filePath(QStringLiteral("fault-%1.mov").arg(QTest::currentDataTag()));
        std::unique_ptr<FileSizeLimit> limit;
        if (fault == "folder is a file") {
            QFile blocker(m_dir.filePath(QStringLiteral("not a folder")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = blocker.fileName() + QStringLiteral("/movie.mov");
        } else if (fault == "size limit") {
            limit = std::make_unique<FileSizeLimit>(64 * 1024);
            QVERIFY(limit->isSet());
        }
        ReportLog log;
        QSignalSpy finished(&log, &ReportLog::finished);
        output->startRecordingToOutputFileURL(path, &log);
        if (fault == "camera" || fault == "microphone") {
            QTRY_VERIFY_WITH_TIMEOUT(output->stats().videoFrames >= 15, 10000);
            failSource(fault == "camera" ? camera : microphone);
        }
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 20000);
        limit.reset();

        QVERIFY(log.kinds().contains(QStringLiteral("willFinish")));
        for (const ReportLog::Report &report : std::as_const(log.reports)) {
            if (report.kind != QStringLiteral("didStart"))
                QCOMPARE(report.failure, kind);
        }
        QVERIFY(!output->isRecording());
        const bool deviceFault = kind == CaptureFailure::Kind::DeviceLost;
        QCOMPARE(session.isRunning(), !deviceFault);
        QCOMPARE(runtimeError.count(), deviceFault ? 1 : 0);
        if (deviceFault) {
            QCOMPARE(runtimeError.constFirst().constFirst().value<CaptureFailure>().kind, kind);
            QVERIFY(session.loss());
            QCOMPARE(session.loss()->input, fault == "camera" ? MediaKind::Video : MediaKind::Audio);
            QCOMPARE(session.loss()->deviceName, fault == "camera" ? "Test Picture" : "Test Tone");
            // What the device said is what the recording says.
            QVERIFY2(log.last().error.startsWith(QLatin1String("the device stopped answering")),
                     qPrintable(log.last().error));
        }
    }

    // A recording with nothing to take from is refused, and one stopped
    // before anything reached it leaves no movie: both say so.
    void recordingWithoutDataSaysWhy_data()
    {
        QTest::addColumn<bool>("hasInputs");
        QTest::addColumn<CaptureFailure::Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("no camera and no microphone")
            << false << CaptureFailure::Kind::NoInputs << "there is no camera and no microphone to record from";
        QTest::newRow("stopped before any picture")
            << true << CaptureFailure::Kind::Incomplete << "no picture reached the recording";
    }

    void recordingWithoutDataSaysWhy()
    {
        QFETCH(bool, hasInputs);
        QFETCH(CaptureFailure::Kind, kind);
        QFETCH(QString, text);
        MovieFileOutput output; // fed by no session
        output.setInputs(hasInputs, hasInputs);
        ReportLog log;
        QSignalSpy finished(&log, &ReportLog::finished);
        const QString path = m_dir.filePath(QStringLiteral("without-data-%1.mov").arg(QTest::currentDataTag()));
        output.startRecordingToOutputFileURL(path, &log);
        if (hasInputs) {
            QVERIFY(output.isRecording());
            output.stopRecording();
        }
        QVERIFY(finished.wait(MovieFileOutput::kFinishTimeoutMs + 5000));
        QCOMPARE(log.last().failure, kind);
        QCOMPARE(log.last().error, text);
        QVERIFY(!log.last().complete);
    }
};

QTEST_GUILESS_MAIN(TestRecordingFaults)
#include "test_recording_faults.moc"
