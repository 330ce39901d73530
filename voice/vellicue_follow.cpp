// vellicue-follow [--model LANGUAGE] SCRIPT AUDIO
//
// Follows a recording of someone reading SCRIPT, as the teleprompter follows
// the microphone: the script is read as the document window imports it and
// handed over as the teleprompter gets it, and the sound goes through the
// conversion the microphone's branch uses on its way to the recogniser.
// Prints one line per 0.1 s of audio: the time in seconds, the script word
// reached (0-based, the script split at white space; -1 before the first)
// and the confidence. Exit 0; 1 when an input cannot be read or no speech
// model can be used, the reason on stderr; 2 for wrong usage.
#include "capture/speech_audio.h"
#include "document/document_import.h"
#include "voice/script_words.h"
#include "voice/speech_recognizer.h"
#include "voice/word_matcher.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTextDocument>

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
};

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
    if (arguments.size() != 2 || arguments.constFirst().startsWith(u'-')) {
        std::fprintf(stderr, "usage: vellicue-follow [--model LANGUAGE] SCRIPT AUDIO\n");
        return 2;
    }
    const QString scriptPath = arguments.at(0);
    const QString audioPath = arguments.at(1);

    const std::optional<DocumentType> type = documentTypeForExtension(QFileInfo(scriptPath).suffix());
    if (!type)
        return fail(QStringLiteral("%1: not a document type the program reads").arg(scriptPath));
    const ReadResult script = readDocumentFile(scriptPath, *type);
    if (!script)
        return fail(QStringLiteral("%1: %2").arg(scriptPath, script.error));
    const ScriptWords words = scriptWords(script.document->toPlainText().replace(u'\n', u' '));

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
        track.append({ms, matcher.hear(heard, final)});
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
    qsizetype next = 0;
    WordMatcher::Position at;
    for (qint64 step = 1; step <= steps; ++step) {
        while (next < track.size() && track.at(next).audioMs <= step * 100)
            at = track.at(next++).position;
        std::printf("%.1f\t%d\t%.2f\n", double(step) / 10.0, at.word, at.confidence);
    }
    return 0;
}
