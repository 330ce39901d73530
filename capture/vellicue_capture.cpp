// vellicue-capture: the capture engine on the command line.
//
//   vellicue-capture --list
//   vellicue-capture --record SECONDS FILE [--force] [--camera N] [--microphone N]
//                    [--test-sources] [--test-picture PATTERN] [--size WIDTHxHEIGHT]
//
// --list prints the cameras and microphones as the program offers them, and
// takes no other option.
// --record writes a movie through the same code as the program's RECORD and
// stops it as STOP does once SECONDS of picture are recorded (of sound when
// there is no camera), on the frame that ends nearest SECONDS. SECONDS is a
// number from one frame of the camera (at the slowest rate the session takes
// when the camera does not say) up to the engine's longest recording (4
// hours). FILE is a new file, or with --force an existing one written over;
// never a FIFO, a folder or a device: the movie's header is written again
// in place as the take goes on. SIGINT (Ctrl+C), SIGTERM and SIGHUP stop it
// the same way before then.
// --test-picture chooses the test picture by videotestsrc's pattern name
// ("snow": noise, the hardest picture to encode) and implies --test-sources.
// The take starts once the video encoder for the camera's mode is chosen
// (see video_encoder_choice.h), a second or two after the camera.
// --size is the largest picture to take from the camera (1920x1080 unless
// told); the H.264 encoder wants an even width and height from 16 to 16384.
// Wrong options, a size the encoder cannot take and a camera that offers no
// picture within the size are refused before anything starts or is written.
// It prints "recording FILE" and "finished FILE: complete|incomplete; frames
// N, dropped N, audio buffers N, end offset X ms, encoder NAME" (the benches
// read them), and each error once on stderr. A take that leaves no movie
// that plays leaves no file it made.
// Exit codes: 0 done (a complete movie), 1 the capture or the recording
// failed, 2 wrong usage.
#include "capture/capture_devices.h"
#include "capture/capture_session.h"
#include "capture/required_elements.h"
#include "capture/video_mode.h"
#include "platform/termination_signals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr int kFailed = 1;
constexpr int kWrongUsage = 2;

// What x264 takes in 4:2:0 as the recording pipeline asks for it (High
// profile): its chroma planes need an even width and height, its
// macroblocks at least 16 pixels each way, and it refuses more than 16384.
constexpr int kMinEncodedSide = 16;
constexpr int kMaxEncodedSide = 16384;

// The recorded time is watched coarsely until the end is this near, then
// every few milliseconds (see toRecordNs).
constexpr qint64 kNearEndNs = 500'000'000;
constexpr int kCoarsePollMs = 100;
constexpr int kPrecisePollMs = 2;
// How long a take waits for its encoder to be chosen.
constexpr int kEncoderChoiceWaitMs = 15000;

// Errors reach the tool by several reports (the session's and both of the
// recording's); each is printed once.
void printError(const QString &error)
{
    static QStringList printed;
    if (printed.contains(error))
        return;
    printed.append(error);
    std::fprintf(stderr, "vellicue-capture: %s\n", qPrintable(error));
    std::fflush(stderr);
}

int usage(const QString &message)
{
    printError(message);
    return kWrongUsage;
}

int failure(const QString &message)
{
    printError(message);
    return kFailed;
}

// Why the H.264 encoder cannot take a picture of that size; none when it can.
std::optional<QString> encoderRefusal(const QSize &size)
{
    if (size.width() < kMinEncodedSide || size.height() < kMinEncodedSide || size.width() > kMaxEncodedSide
        || size.height() > kMaxEncodedSide)
        return QStringLiteral("the H.264 encoder takes pictures from %1x%1 to %2x%2, not %3x%4")
            .arg(kMinEncodedSide)
            .arg(kMaxEncodedSide)
            .arg(size.width())
            .arg(size.height());
    if (size.width() % 2 != 0 || size.height() % 2 != 0)
        return QStringLiteral("the H.264 encoder needs an even width and height, not %1x%2")
            .arg(size.width())
            .arg(size.height());
    return std::nullopt;
}

// Why the camera cannot give a picture the recording takes, within the
// limit; none when it can or when the camera does not say what it offers.
std::optional<QString> cameraRefusal(const CaptureDevice &camera, const QSize &limit, bool limitAsked)
{
    const CapsHandle offered = camera.offeredCaps();
    if (!offered || gst_caps_is_any(offered.get()))
        return std::nullopt;
    const std::optional<VideoMode> mode = chooseVideoMode(offered.get(), limit.width(), limit.height());
    if (!mode) {
        // Without a limit asked for, the camera is left to pick its picture,
        // as the session does.
        if (!limitAsked)
            return std::nullopt;
        return QStringLiteral("the camera %1 offers no picture up to %2x%3")
            .arg(camera.localizedName)
            .arg(limit.width())
            .arg(limit.height());
    }
    if (const std::optional<QString> refusal = encoderRefusal(QSize(mode->width, mode->height)))
        return QStringLiteral("the camera %1 would give %2x%3, and %4")
            .arg(camera.localizedName)
            .arg(mode->width)
            .arg(mode->height)
            .arg(*refusal);
    return std::nullopt;
}

// What is still to record of a take of lengthNs: 0 or less when it is long
// enough. Its time is the picture's (the sound's when there is no camera),
// and it ends on the frame (sound buffer) whose end is nearest the length
// asked: once the recorded time is within half a frame of it, a frame as
// long as they have been on average.
qint64 toRecordNs(const RecordingStats &stats, bool byPicture, qint64 lengthNs)
{
    const qint64 recordedNs = byPicture ? stats.lastVideoEndNs : stats.lastAudioEndNs;
    const qint64 pieces = byPicture ? stats.videoFrames + stats.droppedVideoFrames : stats.audioBuffers;
    if (recordedNs <= 0 || pieces <= 0)
        return lengthNs;
    return lengthNs - recordedNs - recordedNs / pieces / 2;
}

// Why FILE cannot take the movie before anything is written; none when it can.
std::optional<QString> fileRefusal(const QString &file, bool force)
{
    struct stat status { };
    if (::stat(QFile::encodeName(file).constData(), &status) != 0)
        return std::nullopt; // a new file (or one the recording says why it cannot write)
    const char *kind = S_ISFIFO(status.st_mode)                             ? "a FIFO"
                       : S_ISDIR(status.st_mode)                            ? "a folder"
                       : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                       : S_ISSOCK(status.st_mode)                           ? "a socket"
                       : !S_ISREG(status.st_mode)                           ? "not a file"
                                                                            : nullptr;
    if (kind)
        return QStringLiteral("%1 is %2: the movie must go into a file (its header is rewritten in place as the "
                              "take goes on)")
            .arg(file, QLatin1String(kind));
    if (!force)
        return QStringLiteral("%1 exists: --force writes over it").arg(file);
    return std::nullopt;
}

// The shortest take the camera can give: one frame of the mode the session
// takes from it, or at the slowest rate the session takes when it does not say.
double frameSeconds(const CaptureDevice &camera, const QSize &limit)
{
    const CapsHandle offered = camera.offeredCaps();
    const std::optional<VideoMode> mode = offered && !gst_caps_is_any(offered.get())
                                              ? chooseVideoMode(offered.get(), limit.width(), limit.height())
                                              : std::nullopt;
    if (mode && mode->fpsNumerator > 0 && mode->fpsDenominator > 0)
        return double(mode->fpsDenominator) / mode->fpsNumerator;
    return 1.0 / kMinFps;
}

struct RecordOptions {
    double seconds = 0;
    QString file;
    QSize sizeLimit{kMaxWidth, kMaxHeight};
    bool sizeAsked = false;
    bool testSources = false;
    QString testPicture = QStringLiteral("ball");
    int camera = 0;
    int microphone = 0;
};

// The options of --record, or why they are wrong.
std::optional<RecordOptions> recordOptions(const QCommandLineParser &parser, QString *error)
{
    RecordOptions options;
    const QString seconds = parser.value(QStringLiteral("record"));
    bool ok = false;
    options.seconds = seconds.toDouble(&ok);
    if (!ok || !std::isfinite(options.seconds) || options.seconds <= 0
        || options.seconds > double(kMaxRecordingSeconds)) {
        *error = QStringLiteral("--record wants a number of seconds above 0 and up to %1, not \"%2\"")
                     .arg(kMaxRecordingSeconds)
                     .arg(seconds);
        return std::nullopt;
    }
    if (parser.positionalArguments().size() != 1) {
        *error = QStringLiteral("--record SECONDS wants one FILE to write");
        return std::nullopt;
    }
    options.file = parser.positionalArguments().constFirst();
    if (const std::optional<QString> refusal = fileRefusal(options.file, parser.isSet(QStringLiteral("force")))) {
        *error = *refusal;
        return std::nullopt;
    }

    const auto number = [&](const QString &name, int *value) {
        const QString text = parser.value(name);
        *value = text.toInt(&ok);
        if (!ok || *value < 0)
            *error = QStringLiteral("--%1 wants a number from 0, not \"%2\"").arg(name, text);
        return ok && *value >= 0;
    };
    if (!number(QStringLiteral("camera"), &options.camera)
        || !number(QStringLiteral("microphone"), &options.microphone))
        return std::nullopt;
    options.testSources = parser.isSet(QStringLiteral("test-sources"));
    if (parser.isSet(QStringLiteral("test-picture"))) {
        options.testSources = true;
        options.testPicture = parser.value(QStringLiteral("test-picture"));
        if (!CaptureDevice::isTestPicture(options.testPicture)) {
            *error = QStringLiteral("--test-picture wants a videotestsrc pattern such as ball or snow, not \"%1\"")
                         .arg(options.testPicture);
            return std::nullopt;
        }
    }

    if (parser.isSet(QStringLiteral("size"))) {
        const QString text = parser.value(QStringLiteral("size"));
        static const QRegularExpression form(QStringLiteral("^(\\d{1,9})x(\\d{1,9})$"));
        const QRegularExpressionMatch match = form.match(text);
        if (!match.hasMatch()) {
            *error = QStringLiteral("--size wants WIDTHxHEIGHT, such as 1280x720, not \"%1\"").arg(text);
            return std::nullopt;
        }
        options.sizeLimit = QSize(match.captured(1).toInt(), match.captured(2).toInt());
        options.sizeAsked = true;
        if (const std::optional<QString> refusal = encoderRefusal(options.sizeLimit)) {
            *error = QStringLiteral("--size %1: %2").arg(text, *refusal);
            return std::nullopt;
        }
    }
    return options;
}

// Prints the take's start and its finish, and ends the program with the finish.
class TakeReporter final : public RecordingDelegate
{
public:
    TakeReporter(MovieFileOutput *output, bool fileExisted)
        : m_output(output)
        , m_fileExisted(fileExisted)
    { }

    void didStartRecording(const QString &path) override
    {
        std::printf("recording %s\n", qPrintable(path));
        std::fflush(stdout);
    }

    // The finish report that follows carries the same failure.
    void willFinishRecording(const QString &, const std::optional<CaptureFailure> &) override { }

    void didFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure,
                            bool successfullyFinished) override
    {
        const RecordingStats stats = m_output->stats();
        const double offsetMs = stats.lastVideoEndNs >= 0 && stats.lastAudioEndNs >= 0
                                    ? double(stats.lastAudioEndNs - stats.lastVideoEndNs) / 1e6
                                    : 0.0;
        std::printf("finished %s: %s; frames %lld, dropped %lld, audio buffers %lld, end offset %.1f ms, "
                    "encoder %s\n",
                    qPrintable(path), successfullyFinished ? "complete" : "incomplete",
                    static_cast<long long>(stats.videoFrames), static_cast<long long>(stats.droppedVideoFrames),
                    static_cast<long long>(stats.audioBuffers), offsetMs,
                    stats.videoFrames + stats.droppedVideoFrames > 0 ? qPrintable(m_encoder) : "none");
        std::fflush(stdout);
        if (failure)
            printError(failure->text);
        // A take that left nothing that plays leaves no file of ours.
        if (!successfullyFinished && !m_fileExisted && QFileInfo(path).isFile())
            QFile::remove(path);
        m_awaitingFinish = false;
        // Every kind of failure is a failed take: kept or not, the movie is
        // not the one asked for.
        QCoreApplication::exit(successfullyFinished && !failure ? 0 : kFailed);
    }

    // Between asking for a recording and its finish report.
    bool awaitingFinish() const { return m_awaitingFinish; }
    void expectFinish() { m_awaitingFinish = true; }
    void setEncoder(const QString &encoder) { m_encoder = encoder; }

private:
    MovieFileOutput *m_output;
    QString m_encoder;
    bool m_fileExisted;
    bool m_awaitingFinish = false;
};

void listDevices()
{
    const DeviceLists devices = discoverDevices();
    for (const CaptureDevice &camera : devices.cameras)
        std::printf("Video/Source\t%s\t%s\n", qPrintable(camera.localizedName), qPrintable(camera.provider));
    for (const CaptureDevice &microphone : devices.microphones)
        std::printf("Audio/Source\t%s\t%s\n", qPrintable(microphone.localizedName), qPrintable(microphone.provider));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lists capture devices and records through the capture engine."));
    const QCommandLineOption help = parser.addHelpOption();
    parser.addOption({QStringLiteral("list"), QStringLiteral("List cameras and microphones.")});
    parser.addOption({QStringLiteral("record"),
                      QStringLiteral("Record SECONDS of movie (one frame of the camera or more, up to %1).")
                          .arg(kMaxRecordingSeconds),
                      QStringLiteral("SECONDS")});
    parser.addOption({QStringLiteral("camera"), QStringLiteral("Camera number (from 0)."), QStringLiteral("N"), "0"});
    parser.addOption(
        {QStringLiteral("microphone"), QStringLiteral("Microphone number (from 0)."), QStringLiteral("N"), "0"});
    parser.addOption({QStringLiteral("test-sources"), QStringLiteral("Test picture and tone instead of devices.")});
    parser.addOption({QStringLiteral("test-picture"),
                      QStringLiteral("The test picture: a videotestsrc pattern such as ball (the default) or snow."),
                      QStringLiteral("PATTERN")});
    parser.addOption(
        {QStringLiteral("size"),
         QStringLiteral("Largest picture size (even, %1 to %2 each way).").arg(kMinEncodedSide).arg(kMaxEncodedSide),
         QStringLiteral("WxH")});
    parser.addOption({QStringLiteral("force"), QStringLiteral("Write over FILE when it exists.")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The movie to write."));
    // Not process(): a wrong option is wrong usage, exit code 2.
    if (!parser.parse(app.arguments()))
        return usage(parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(0);

    if (parser.isSet(QStringLiteral("list"))) {
        QStringList others = parser.optionNames();
        others.removeAll(QStringLiteral("list"));
        if (!others.isEmpty() || !parser.positionalArguments().isEmpty())
            return usage(QStringLiteral("--list takes no other option and no FILE"));
        if (const QStringList missing = missingElements(); !missing.isEmpty())
            printError(QStringLiteral("missing GStreamer elements: %1").arg(missing.join(QLatin1String(", "))));
        listDevices();
        return 0;
    }

    // Everything asked for is checked before anything starts.
    if (!parser.isSet(QStringLiteral("record")))
        return usage(QStringLiteral("say --list or --record SECONDS FILE"));
    QString wrong;
    const std::optional<RecordOptions> options = recordOptions(parser, &wrong);
    if (!options)
        return usage(wrong);
    if (const QStringList missing = missingElements(); !missing.isEmpty())
        return failure(QStringLiteral("missing GStreamer elements: %1").arg(missing.join(QLatin1String(", "))));

    CaptureDevice camera, microphone;
    if (options->testSources) {
        camera = CaptureDevice::testSource(MediaKind::Video, options->testPicture);
        microphone = CaptureDevice::testSource(MediaKind::Audio);
    } else {
        const DeviceLists devices = discoverDevices();
        if (options->camera >= devices.cameras.size() || options->microphone >= devices.microphones.size())
            return failure(QStringLiteral("no such camera or microphone (%1 cameras, %2 microphones)")
                               .arg(devices.cameras.size())
                               .arg(devices.microphones.size()));
        camera = devices.cameras.at(options->camera);
        microphone = devices.microphones.at(options->microphone);
    }
    if (const std::optional<QString> refusal = cameraRefusal(camera, options->sizeLimit, options->sizeAsked))
        return failure(*refusal);
    // Shorter than a frame, the take would stop before any picture reached it.
    if (const double frame = frameSeconds(camera, options->sizeLimit); options->seconds < frame)
        return usage(QStringLiteral("--record %1 is shorter than one frame of the camera (%2 s)")
                         .arg(parser.value(QStringLiteral("record")))
                         .arg(frame, 0, 'f', 3));

    // From here on SIGINT, SIGTERM and SIGHUP end the take as STOP does.
    TerminationSignals termination;
    CaptureSession session;
    session.setVideoSizeLimit(options->sizeLimit);
    session.beginConfiguration();
    session.addInput(camera);
    session.addInput(microphone);
    session.commitConfiguration();

    MovieFileOutput *output = session.movieFileOutput();
    int failed = 0;
    TakeReporter reporter(output, QFileInfo::exists(options->file));
    QObject::connect(&session, &CaptureSession::runtimeError, &app, [&](const CaptureFailure &error) {
        printError(error.text);
        failed = kFailed;
        // A recording the error ended is still being finished: its report
        // ends the program.
        if (!reporter.awaitingFinish())
            QCoreApplication::exit(kFailed);
    });
    session.startRunning();
    if (!session.isRunning())
        return kFailed;

    // The take stops on its recorded time, as STOP does.
    const bool byPicture = session.hasInput(MediaKind::Video);
    const qint64 lengthNs = std::llround(options->seconds * 1e9);
    QTimer stopWatch;
    stopWatch.setTimerType(Qt::PreciseTimer);
    stopWatch.setInterval(kPrecisePollMs);
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [&] {
        const qint64 remainingNs = toRecordNs(output->stats(), byPicture, lengthNs);
        if (remainingNs <= 0) {
            stopWatch.stop();
            output->stopRecording();
            return;
        }
        stopWatch.setInterval(remainingNs > kNearEndNs ? kCoarsePollMs : kPrecisePollMs);
    });
    // The take starts once the encoder for the camera's mode is chosen; a
    // choice that does not come starts it with the default encoder.
    bool started = false;
    const auto start = [&] {
        if (std::exchange(started, true))
            return;
        reporter.setEncoder(output->videoEncoder().displayName());
        reporter.expectFinish();
        output->startRecordingToOutputFileURL(options->file, &reporter);
        stopWatch.start();
    };
    QObject::connect(&termination, &TerminationSignals::received, &app, [&](int) {
        if (!started) {
            QCoreApplication::exit(kFailed);
            return;
        }
        stopWatch.stop();
        output->stopRecording(); // nothing when the take is already ending
    });
    if (!byPicture || output->hasVideoEncoderChoice()) {
        start();
    } else {
        QObject::connect(output, &MovieFileOutput::videoEncoderChosen, &app, start);
        QTimer::singleShot(kEncoderChoiceWaitMs, &app, start);
    }
    const int result = app.exec();
    session.stopRunning();
    return result ? result : failed;
}
