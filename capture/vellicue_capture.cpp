// vellicue-capture: the capture engine on the command line.
//
//   vellicue-capture --list
//   vellicue-capture --record SECONDS FILE [--camera N] [--microphone N]
//                    [--test-sources] [--size WIDTHxHEIGHT]
//
// --list prints the cameras and microphones as the program offers them.
// --record writes a movie through the same code as the program's RECORD.
// Exit codes: 0 done, 1 the capture or the recording failed, 2 wrong usage.
#include "capture/capture_devices.h"
#include "capture/capture_session.h"
#include "capture/required_elements.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

class PrintingDelegate final : public RecordingDelegate
{
public:
    explicit PrintingDelegate(MovieFileOutput *output)
        : m_output(output)
    { }

    void didStartRecording(const QString &path) override
    {
        std::printf("recording %s\n", qPrintable(path));
        std::fflush(stdout);
    }

    void willFinishRecording(const QString &, const QString &error) override
    {
        if (!error.isEmpty())
            std::fprintf(stderr, "vellicue-capture: %s\n", qPrintable(error));
    }

    void didFinishRecording(const QString &path, const QString &error, bool successfullyFinished) override
    {
        const RecordingStats stats = m_output->stats();
        const double offsetMs = stats.lastVideoEndNs >= 0 && stats.lastAudioEndNs >= 0
                                    ? double(stats.lastAudioEndNs - stats.lastVideoEndNs) / 1e6
                                    : 0.0;
        std::printf("finished %s: %s; frames %lld, dropped %lld, audio buffers %lld, end offset %.1f ms\n",
                    qPrintable(path), successfullyFinished ? "complete" : "incomplete",
                    static_cast<long long>(stats.videoFrames), static_cast<long long>(stats.droppedVideoFrames),
                    static_cast<long long>(stats.audioBuffers), offsetMs);
        if (!error.isEmpty())
            std::fprintf(stderr, "vellicue-capture: %s\n", qPrintable(error));
        std::fflush(stdout);
        m_awaitingFinish = false;
        QCoreApplication::exit(successfullyFinished && error.isEmpty() ? 0 : 1);
    }

    // Between asking for a recording and its finish report.
    bool awaitingFinish() const { return m_awaitingFinish; }
    void expectFinish() { m_awaitingFinish = true; }

private:
    MovieFileOutput *m_output;
    bool m_awaitingFinish = false;
};

int usage(const QString &message)
{
    std::fprintf(stderr, "vellicue-capture: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lists capture devices and records through the capture engine."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("list"), QStringLiteral("List cameras and microphones.")});
    parser.addOption({QStringLiteral("record"), QStringLiteral("Record for SECONDS."), QStringLiteral("SECONDS")});
    parser.addOption({QStringLiteral("camera"), QStringLiteral("Camera number (from 0)."), QStringLiteral("N"), "0"});
    parser.addOption(
        {QStringLiteral("microphone"), QStringLiteral("Microphone number (from 0)."), QStringLiteral("N"), "0"});
    parser.addOption({QStringLiteral("test-sources"), QStringLiteral("Test picture and tone instead of devices.")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Largest picture size."), QStringLiteral("WxH")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The movie to write."));
    parser.process(app);

    const QStringList missing = missingElements();
    if (!missing.isEmpty())
        std::fprintf(stderr, "vellicue-capture: missing GStreamer elements: %s\n",
                     qPrintable(missing.join(QLatin1String(", "))));

    if (parser.isSet(QStringLiteral("list"))) {
        const DeviceLists devices = discoverDevices();
        for (const CaptureDevice &camera : devices.cameras)
            std::printf("Video/Source\t%s\t%s\n", qPrintable(camera.localizedName), qPrintable(camera.provider));
        for (const CaptureDevice &microphone : devices.microphones)
            std::printf("Audio/Source\t%s\t%s\n", qPrintable(microphone.localizedName),
                        qPrintable(microphone.provider));
        return 0;
    }

    if (!parser.isSet(QStringLiteral("record")))
        return usage(QStringLiteral("say --list or --record SECONDS FILE"));
    bool ok = false;
    const double seconds = parser.value(QStringLiteral("record")).toDouble(&ok);
    if (!ok || seconds <= 0 || parser.positionalArguments().size() != 1)
        return usage(QStringLiteral("--record needs a positive number of seconds and one FILE"));
    if (!missing.isEmpty())
        return 1;

    CaptureSession session;
    if (parser.isSet(QStringLiteral("size"))) {
        const QStringList parts = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
        if (parts.size() != 2 || parts.at(0).toInt() <= 0 || parts.at(1).toInt() <= 0)
            return usage(QStringLiteral("--size wants WIDTHxHEIGHT"));
        session.setVideoSizeLimit(QSize(parts.at(0).toInt(), parts.at(1).toInt()));
    }
    session.beginConfiguration();
    if (parser.isSet(QStringLiteral("test-sources"))) {
        session.addInput(CaptureDevice::testSource(MediaKind::Video));
        session.addInput(CaptureDevice::testSource(MediaKind::Audio));
    } else {
        const DeviceLists devices = discoverDevices();
        const int camera = parser.value(QStringLiteral("camera")).toInt();
        const int microphone = parser.value(QStringLiteral("microphone")).toInt();
        if (camera < 0 || camera >= devices.cameras.size() || microphone < 0
            || microphone >= devices.microphones.size()) {
            std::fprintf(stderr, "vellicue-capture: no such camera or microphone (%lld cameras, %lld microphones)\n",
                         static_cast<long long>(devices.cameras.size()),
                         static_cast<long long>(devices.microphones.size()));
            return 1;
        }
        session.addInput(devices.cameras.at(camera));
        session.addInput(devices.microphones.at(microphone));
    }
    session.commitConfiguration();

    int failed = 0;
    PrintingDelegate delegate(session.movieFileOutput());
    QObject::connect(&session, &CaptureSession::runtimeError, &app, [&](const QString &error) {
        std::fprintf(stderr, "vellicue-capture: %s\n", qPrintable(error));
        failed = 1;
        // A recording the error ended is still being finished: its report
        // ends the program.
        if (!delegate.awaitingFinish())
            QCoreApplication::exit(1);
    });
    session.startRunning();
    if (!session.isRunning())
        return 1;

    delegate.expectFinish();
    session.movieFileOutput()->startRecordingToOutputFileURL(parser.positionalArguments().constFirst(), &delegate);
    QTimer::singleShot(int(seconds * 1000), &app, [&] { session.movieFileOutput()->stopRecording(); });
    const int result = app.exec();
    session.stopRunning();
    return result ? result : failed;
}
