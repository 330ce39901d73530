// vellicue-follow [--model LANGUAGE] [--line] SCRIPT AUDIO
//
// Follows a recording of someone reading SCRIPT, as the teleprompter follows
// the microphone: the script is read as the document window imports it and
// handed over as the teleprompter gets it, and the sound goes through the
// conversion the microphone's branch uses on its way to the recogniser.
// Prints one line per 0.1 s of audio: the time in seconds, the script word
// reached (0-based, the script split at white space; -1 before the first)
// and the confidence. With --line, a fourth column tells where the
// teleprompter's line stands: the script word at its reading point, with the
// part of the word already past it (10.25: a quarter into word 10), moved by
// the follower's motion on the script set in an 80-pixel font at the default
// step. Exit 0; 1 when an input cannot be read or no speech model can be
// used, the reason on stderr; 2 for wrong usage.
#include "capture/speech_audio.h"
#include "document/document_import.h"
#include "teleprompter/word_offsets.h"
#include "voice/follow_motion.h"
#include "voice/script_words.h"
#include "voice/speech_recognizer.h"
#include "voice/word_matcher.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr qint64 kSampleRate = 16000;
// Audio waits in front of the recogniser no longer than this, so a file
// decoded faster than it is recognised is never dropped.
constexpr qint64 kMostPending = kSampleRate / 2;

int fail(const QString &message)
{
    std::fprintf(stderr, "vellicue-follow: %s\n", qPrintable(message));
    return 1;
}

struct Heard {
    qint64 audioMs;
    WordMatcher::Position position;
    bool final; // the utterance ended
};

// The line's reading point as a word and the part of it past the point.
double wordAt(const QList<double> &offsets, double position)
{
    const auto after = std::upper_bound(offsets.cbegin(), offsets.cend(), position);
    const qsizetype word = std::max<qsizetype>(0, after - offsets.cbegin() - 1);
    if (word + 1 >= offsets.size())
        return double(word);
    const double width = offsets.at(word + 1) - offsets.at(word);
    return double(word) + std::clamp((position - offsets.at(word)) / width, 0.0, 1.0);
}

// Moves a line as the teleprompter does, on the sound's clock, in steps of 10 ms.
QList<double> lineTrack(const QList<Heard> &track, const QList<double> &offsets, qint64 steps)
{
    // The strip's defaults: an 80-pixel font, 0.8 of a 100-pixel strip, at
    // step 50 every 0.01 s.
    constexpr double kTimedSpeed = 80.0 / 50.0 / 0.01;
    FollowMotion motion;
    motion.setTimedSpeed(kTimedSpeed);
    motion.reset(0, 0);
    QList<double> reading;
    qsizetype next = 0;
    int lastToken = -1;
    for (qint64 step = 1; step <= steps * 10; ++step) {
        const double now = double(step) / 100.0;
        while (next < track.size() && track.at(next).audioMs <= step * 10) {
            const Heard &heard = track.at(next++);
            if (heard.position.token != lastToken && heard.position.word >= 0 && heard.position.word < offsets.size()) {
                lastToken = heard.position.token;
                motion.setTarget(offsets.at(heard.position.word));
            } else if (!heard.final) {
                motion.unmatchedSpeech(now);
            }
        }
        motion.advance(now);
        if (!offsets.isEmpty())
            motion.holdAtMost(offsets.constLast());
        if (step % 10 == 0)
            reading.append(wordAt(offsets, motion.position()));
    }
    return reading;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString language;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--model")); at >= 0 && at + 1 < arguments.size()) {
        language = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    const bool line = arguments.removeAll(QStringLiteral("--line")) > 0;
    if (arguments.size() != 2 || arguments.constFirst().startsWith(u'-')) {
        std::fprintf(stderr, "usage: vellicue-follow [--model LANGUAGE] [--line] SCRIPT AUDIO\n");
        return 2;
    }
    const QString scriptPath = arguments.at(0);
    const QString audioPath = arguments.at(1);

    const std::optional<DocumentType> type = documentTypeForExtension(QFileInfo(scriptPath).suffix());
    if (!type)
        return fail(QStringLiteral("%1: not a document type the program reads").arg(scriptPath));
    const ReadResult script = readDocumentFile(QFile::encodeName(scriptPath), *type);
    if (!script)
        return fail(QStringLiteral("%1: %2").arg(scriptPath, script.error));
    const QString lineText = script.document->toPlainText().replace(u'\n', u' ');
    const ScriptWords words = scriptWords(lineText);

    const SpeechModelSearch search = findSpeechModels();
    // US English unless told otherwise, else the first model there is.
    std::optional<SpeechModel> model = search.model(language.isEmpty() ? QStringLiteral("en-us") : language);
    if (!model && language.isEmpty() && !search.models.isEmpty())
        model = search.models.constFirst();
    if (!model) {
        const QString why =
            search.problems.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(search.problems.join(u"; "));
        return fail(language.isEmpty() ? QStringLiteral("no speech model is installed%1").arg(why)
                                       : QStringLiteral("no speech model for %1 is installed%2").arg(language, why));
    }

    SpeechRecognizer recognizer;
    QString reason;
    if (!recognizer.setModel(*model, &reason))
        return fail(reason);
    recognizer.setScript(words.texts());

    WordMatcher matcher(words.tokens);
    QList<Heard> track;
    const bool tellHeard = qEnvironmentVariableIsSet("VELLICUE_FOLLOW_HEARD");
    QObject::connect(&recognizer, &SpeechRecognizer::heard, [&](const QStringList &heard, bool final, qint64 ms) {
        track.append({ms, matcher.hear(heard, final), final});
        if (tellHeard)
            std::fprintf(stderr, "%.2f %s%s -> %d\n", double(ms) / 1000.0, final ? "final " : "",
                         qPrintable(heard.join(u' ')), track.constLast().position.word);
    });
    QString recognitionError;
    std::atomic<bool> stopped{false};
    QObject::connect(&recognizer, &SpeechRecognizer::failed, [&](const QString &why) {
        recognitionError = why;
        stopped = true;
        app.quit();
    });
    QObject::connect(&recognizer, &SpeechRecognizer::flushed, &app, &QCoreApplication::quit);

    std::atomic<qint64> samples{0};
    QString decodeError;
    bool decoded = false;
    std::thread decoding([&] {
        decoded = decodeSpeechAudio(
            audioPath,
            [&](const qint16 *data, qsizetype count) {
                while (recognizer.pendingSamples() > kMostPending && !stopped)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                recognizer.pushAudio(data, count);
                samples += count;
            },
            &decodeError);
        recognizer.endOfAudio();
    });
    app.exec();
    decoding.join();
    if (!decoded)
        return fail(QStringLiteral("%1: %2").arg(audioPath, decodeError));
    if (!recognitionError.isEmpty())
        return fail(recognitionError);

    const qint64 steps = samples.load() * 10 / kSampleRate;
    QList<double> reading;
    if (line) {
        QFont font;
        font.setPixelSize(80);
        reading = lineTrack(track, wordOffsets(lineText, font), steps);
    }
    qsizetype next = 0;
    WordMatcher::Position at;
    for (qint64 step = 1; step <= steps; ++step) {
        while (next < track.size() && track.at(next).audioMs <= step * 100)
            at = track.at(next++).position;
        if (line)
            std::printf("%.1f\t%d\t%.2f\t%.2f\n", double(step) / 10.0, at.word, at.confidence, reading.at(step - 1));
        else
            std::printf("%.1f\t%d\t%.2f\n", double(step) / 10.0, at.word, at.confidence);
    }
    return 0;
}
