// The capture engine on real devices: a private PipeWire session with a
// virtual camera and microphone, started by support/virtual-devices.sh.
#include "capture/capture_devices.h"
#include "capture/capture_session.h"
#include "capture/movie_file_output.h"
#include "support/movie_facts.h"
#include "support/report_log.h"
#include "support/virtual_devices.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

class TestCaptureDevices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    VirtualDevices m_devices;

    QString file(const QString &name) const { return m_dir.filePath(name); }

    static bool bothDevicesOffered()
    {
        const DeviceLists devices = discoverDevices();
        return devices.cameras.size() == 1 && devices.microphones.size() == 1;
    }

    std::unique_ptr<CaptureSession> deviceSession()
    {
        const DeviceLists devices = discoverDevices();
        if (devices.cameras.isEmpty() || devices.microphones.isEmpty())
            return {};
        auto session = std::make_unique<CaptureSession>();
        session->beginConfiguration();
        session->addInput(devices.cameras.constFirst());
        session->addInput(devices.microphones.constFirst());
        session->commitConfiguration();
        session->startRunning();
        // Pictures come before RECORD, as in the window: a new stream may
        // take a while for its first frame, which would count as recorded
        // time that is not in the movie.
        (void)QTest::qWaitFor([&session] { return session->previewFrames() > 0; }, 10000);
        return session;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString trouble = m_devices.start();
        if (!trouble.isEmpty())
            QSKIP(qPrintable(trouble));
        ensureGstreamer();
    }

    // Every case starts with the camera there, whichever ran before.
    void init()
    {
        QVERIFY(m_devices.startCamera());
        QTRY_VERIFY_WITH_TIMEOUT(bothDevicesOffered(), 10000);
    }

    void discoversEachDeviceOnce()
    {
        const DeviceLists devices = discoverDevices();
        QStringList cameras, microphones;
        for (const CaptureDevice &camera : devices.cameras)
            cameras.append(camera.localizedName);
        for (const CaptureDevice &microphone : devices.microphones)
            microphones.append(microphone.localizedName);
        // The tone's sink monitor and Pulse's view of the same nodes are not offered.
        QCOMPARE(cameras, QStringList{"Test Camera"});
        QCOMPARE(microphones, QStringList{"Test Microphone"});
        QCOMPARE(devices.cameras.constFirst().provider, QStringLiteral("pipewire"));
        QCOMPARE(devices.microphones.constFirst().provider, QStringLiteral("pipewire"));
    }

    void recordsFromTheDevices()
    {
        auto session = deviceSession();
        QVERIFY(session);
        QVERIFY(session->isRunning());
        MovieFileOutput *output = session->movieFileOutput();
        ReportLog log;
        QSignalSpy started(&log, &ReportLog::started);
        QSignalSpy finished(&log, &ReportLog::finished);
        const QString path = file(QStringLiteral("devices.mov"));
        output->startRecordingToOutputFileURL(path, &log);
        // Timed from when the output takes frames: building its pipeline
        // (the encoders loaded, in a new process) is no recorded time.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(started.wait(10000));
        qint64 lengthMs = -1;
        QTimer::singleShot(3000 - int(clock.elapsed()), output, [&] {
            lengthMs = clock.elapsed();
            output->stopRecording();
        });
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 20000);
        QCOMPARE(log.kinds(), (QStringList{"didStart", "willFinish", "didFinish"}));
        QVERIFY2(log.last().complete, qPrintable(log.last().error));
        QVERIFY(log.allOnMainThread());

        const MovieFacts facts = discover(path);
        QVERIFY(facts.discovered);
        QCOMPARE(facts.video, QStringList{"video/x-h264"});
        QCOMPARE(facts.audio, QStringList{"audio/mpeg,mpegversion=4"});
        const double expected = lengthMs / 1000.0;
        QVERIFY2(qAbs(facts.seconds - expected) <= 0.1 * expected,
                 qPrintable(QStringLiteral("%1 s recorded in %2 s").arg(facts.seconds).arg(expected)));
        const RecordingStats stats = output->stats();
        QCOMPARE(stats.droppedVideoFrames, 0);
        QVERIFY2(qAbs(stats.lastAudioEndNs - stats.lastVideoEndNs) < 150 * GST_MSECOND,
                 qPrintable(QStringLiteral("audio ends %1 ms after the video")
                                .arg((stats.lastAudioEndNs - stats.lastVideoEndNs) / 1e6)));
    }

    // The window closed in the middle of a take: the session stops at once
    // while the recording still encodes what it was given.
    void stoppingTheSessionFinishesTheRecording()
    {
        auto session = deviceSession();
        QVERIFY(session);
        MovieFileOutput *output = session->movieFileOutput();
        ReportLog log;
        QSignalSpy started(&log, &ReportLog::started);
        QSignalSpy finished(&log, &ReportLog::finished);
        const QString path = file(QStringLiteral("session-stopped.mov"));
        output->startRecordingToOutputFileURL(path, &log);
        QVERIFY(started.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(output->stats().videoFrames >= 30, 10000);
        session->stopRunning();
        QVERIFY(!session->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 15000);
        QCOMPARE(log.kinds(), (QStringList{"didStart", "willFinish", "didFinish"}));
        QVERIFY2(log.last().complete, qPrintable(log.last().error));
        QVERIFY(isPlayableMovie(path));
    }

    // The camera taken away in the middle of a take, and brought back at
    // the end (init() brings it back should the case fail on the way).
    void lostCameraFinishesTheRecording()
    {
        auto session = deviceSession();
        QVERIFY(session);
        QVERIFY(session->isRunning());
        MovieFileOutput *output = session->movieFileOutput();
        QSignalSpy runtimeError(session.get(), &CaptureSession::runtimeError);
        ReportLog log;
        QSignalSpy started(&log, &ReportLog::started);
        QSignalSpy finished(&log, &ReportLog::finished);
        const QString path = file(QStringLiteral("camera-lost.mov"));
        output->startRecordingToOutputFileURL(path, &log);
        QVERIFY(started.wait(10000));
        // The camera goes away a moment into the take: after about 1.5 s of pictures.
        QTRY_VERIFY_WITH_TIMEOUT(output->stats().videoFrames >= 45, 10000);
        QVERIFY(m_devices.stopCamera());

        QTRY_VERIFY_WITH_TIMEOUT(runtimeError.count() == 1, 10000);
        const auto failure = runtimeError.constFirst().constFirst().value<CaptureFailure>();
        QVERIFY(!failure.text.isEmpty());
        QCOMPARE(failure.kind, CaptureFailure::Kind::DeviceLost);
        QCOMPARE(session->loss()->input, MediaKind::Video);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 15000);
        QCOMPARE(log.kinds(), (QStringList{"didStart", "willFinish", "didFinish"}));
        // The recording ended by the loss says so, also with its file kept.
        QCOMPARE(log.reports.at(1).failure, CaptureFailure::Kind::DeviceLost);
        QCOMPARE(log.last().failure, CaptureFailure::Kind::DeviceLost);
        QVERIFY(log.allOnMainThread());
        QVERIFY(!session->isRunning());
        QVERIFY(!output->isRecording());
        QVERIFY(isPlayableMovie(path));
        const MovieFacts facts = discover(path);
        QCOMPARE(facts.video, QStringList{"video/x-h264"});
        QVERIFY2(facts.seconds >= 1.0, qPrintable(QStringLiteral("only %1 s kept").arg(facts.seconds)));

        QVERIFY(m_devices.startCamera());
        QTRY_VERIFY_WITH_TIMEOUT(bothDevicesOffered(), 10000);
    }
};

QTEST_MAIN(TestCaptureDevices)
#include "test_capture_devices.moc"
