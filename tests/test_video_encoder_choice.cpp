// Choosing the video encoder for a camera mode: a hardware encoder only
// when it is installed and works, else the slowest x264 preset that keeps
// up, one step faster at a time.
#include "capture/capture_devices.h"
#include "capture/video_encoder_choice.h"

#include <QTest>
#include <gst/app/gstappsink.h>

Q_DECLARE_METATYPE(VideoEncoder)

namespace {

// Frames of a test picture as a camera would deliver them.
std::vector<SampleHandle> testFrames(int width, int height, int count, const char *pattern = "ball")
{
    const QString description = QStringLiteral("videotestsrc num-buffers=%1 pattern=%2 "
                                               "! video/x-raw,format=I420,width=%3,height=%4,framerate=30/1 "
                                               "! appsink name=sink sync=false")
                                    .arg(count)
                                    .arg(QLatin1String(pattern))
                                    .arg(width)
                                    .arg(height);
    const ElementHandle pipeline = ElementHandle::sink(gst_parse_launch(description.toUtf8().constData(), nullptr));
    const ElementHandle sink = ElementHandle::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::vector<SampleHandle> frames;
    while (SampleHandle sample = SampleHandle::adopt(gst_app_sink_pull_sample(GST_APP_SINK(sink.get()))))
        frames.push_back(std::move(sample));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return frames;
}

} // namespace

class TestVideoEncoderChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ensureGstreamer(); }

    // Installed is not enough: jpegenc is installed and gives no H.264,
    // as a VA-API element without a working device gives nothing.
    void takesTheFirstHardwareEncoderThatWorks_data()
    {
        QTest::addColumn<QStringList>("hardware");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("failing");
        QTest::newRow("none installed") << QStringList{"no-such-h264enc"} << "x264 veryfast" << QString();
        QTest::newRow("installed, not working") << QStringList{"jpegenc"} << "x264 veryfast"
                                                << "jpegenc fails";
        QTest::newRow("the one that works") << QStringList{"no-such-h264enc", "jpegenc", "openh264enc"} << "openh264enc"
                                            << "jpegenc fails";
    }

    void takesTheFirstHardwareEncoderThatWorks()
    {
        QFETCH(QStringList, hardware);
        QFETCH(QString, chosen);
        QFETCH(QString, failing);
        const EncoderChoice choice = chooseVideoEncoder(testFrames(320, 240, 15), 30, hardware);
        QCOMPARE(choice.encoder.displayName(), chosen);
        QVERIFY2(choice.reason.contains(failing), qPrintable(choice.reason));
        QVERIFY2(!choice.reason.contains(QLatin1String("no-such")), qPrintable(choice.reason));
    }

    // An encoder that cannot keep up is told so early, without waiting for
    // it to finish; one that refuses the frames fails.
    void measuresHowFastAnEncoderGoes()
    {
        const std::vector<SampleHandle> frames = testFrames(320, 240, 15);
        const EncodingRate plain = encodingRate(VideoEncoder{}, frames);
        QVERIFY(plain.works);
        QVERIFY(plain.finished);
        QVERIFY(plain.framesPerSecond > 30);
        QVERIFY(plain.reaches(30));

        const EncodingRate tooSlow = encodingRate(VideoEncoder{}, testFrames(1920, 1080, 15, "snow"), 1e6);
        QVERIFY(tooSlow.works);
        QVERIFY(!tooSlow.finished);
        QVERIFY(!tooSlow.reaches(30));

        // x264 wants an even width and height in 4:2:0.
        const EncodingRate refused = encodingRate(VideoEncoder{}, testFrames(641, 481, 5));
        QVERIFY(!refused.works);
        QVERIFY(!encodingRate(VideoEncoder{QStringLiteral("no-such-h264enc"), {}}, frames).works);
        QVERIFY(!encodingRate(VideoEncoder{}, {}).works);
    }

    // No preset keeps up: the fastest, never a failure.
    void noPresetKeepingUpGivesTheFastest()
    {
        const EncoderChoice choice = chooseVideoEncoder(testFrames(1920, 1080, 10, "snow"), 1e6, {});
        QCOMPARE(choice.encoder.displayName(), QStringLiteral("x264 ultrafast"));
        QVERIFY2(choice.reason.contains(QLatin1String("x264 veryfast under")), qPrintable(choice.reason));
    }

    void stepsFasterOnePresetAtATime_data()
    {
        QTest::addColumn<VideoEncoder>("from");
        QTest::addColumn<QString>("next");
        QTest::newRow("veryfast") << VideoEncoder{} << "x264 superfast";
        QTest::newRow("superfast") << VideoEncoder{QStringLiteral("x264enc"), QStringLiteral("superfast")}
                                   << "x264 ultrafast";
        QTest::newRow("ultrafast: none faster")
            << VideoEncoder{QStringLiteral("x264enc"), QStringLiteral("ultrafast")} << QString();
        QTest::newRow("hardware: none") << VideoEncoder{QStringLiteral("vah264enc"), {}} << QString();
    }

    void stepsFasterOnePresetAtATime()
    {
        QFETCH(VideoEncoder, from);
        QFETCH(QString, next);
        const std::optional<VideoEncoder> faster = fasterEncoder(from);
        QCOMPARE(faster ? faster->displayName() : QString(), next);
    }
};

QTEST_GUILESS_MAIN(TestVideoEncoderChoice)
#include "test_video_encoder_choice.moc"
