// Recognising the speaker: reading the pronunciation dictionary, building
// the script's language model, loading a decoder with it, and decoding a script read by espeak-ng's US
// English voice with that model and with PocketSphinx's general en-us model.
// The decoders report word accuracy (1 - word edits / words said; "cold": the
// first pass, "warm": a later one, once live cepstral normalisation has
// settled) and the CPU seconds spent per second of speech.
//
//   build/bench/bench_speech_recognition
#include "capture/speech_audio.h"
#include "tests/support/word_accuracy.h"
#include "voice/language_model.h"
#include "voice/pronunciations.h"
#include "voice/speech_decoder.h"
#include "voice/speech_models.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <ctime>
#include <optional>
#include <vector>

namespace {

// Taken from the decoder, so the silence lengths and the seconds of speech worked out from sample
// counts below follow its rate.
constexpr int kSampleRate = SpeechDecoder::kSampleRate;

// One text serves as what espeak-ng speaks, what the script's language model is built from and
// what the decoded words are scored against, so editing it shifts every accuracy and timing here.
const QString kScript = QStringLiteral(
    "Good evening and welcome. Tonight we look at how a teleprompter keeps a speaker's eyes on the lens, line after "
    "line, while the words roll by at an even pace. The camera sees a calm face and the audience hears a clear "
    "voice. When the speaker pauses, the script waits, and when the speaker reads on, the script follows. Our first "
    "guest has spent twenty years in front of cameras, reading the news to millions of people every night. She "
    "learned early that the hardest part is not the words themselves but the rhythm, the small breaths between "
    "sentences that let a listener keep up. A good script is written for the ear, with short sentences and plain "
    "words. After the break we will talk about lighting, sound, and the simple habits that make a recording easy "
    "to watch.");

// CPU time of the whole process: work on its other threads counts, time spent waiting does not.
// Only the difference of two calls means anything; 2 s and 500 000 000 ns read as 2.5.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// What the benchmarks share. The model and speech files' paths point into folder, which is deleted
// with its contents when the fixture goes at exit, so they hold for every benchmark.
struct Fixture {
    QTemporaryDir folder;
    std::optional<SpeechModel> model;
    std::vector<qint16> speech; // the script read, with silence before and after
    QString lmPath;
    QString dictPath;
    // Set once a step of the preparation fails. The model can be present all the same, so a
    // benchmark tests whichever of the two it depends on.
    QString error;
};

// Prepared on the first call and kept, failure included, since a static local is initialised once.
// The benchmarks call it ahead of their timed loops, so speaking the script is never part of a
// measurement.
const Fixture &fixture()
{
    static Fixture f = [] {
        Fixture made;
        made.model = findSpeechModels().model(u"en-us");
        if (!made.model) {
            made.error = QStringLiteral("the US English speech model is not installed");
            return made;
        }
        const QString wav = made.folder.filePath(QStringLiteral("script.wav"));
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"), {"-v", "en-us", "-s", "160", "-w", wav, kScript});
        // The wait also reports false when the program could not be started, so a missing
        // espeak-ng ends here just as one that needs more than a minute.
        if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0) {
            made.error = QStringLiteral("espeak-ng cannot speak");
            return made;
        }
        // Half a second of silence leads in; at 16 000 samples a second that would be 8 000 zeros.
        made.speech.assign(kSampleRate / 2, 0);
        if (!decodeSpeechAudio(
                wav,
                [&](const qint16 *samples, qsizetype count) {
                    made.speech.insert(made.speech.end(), samples, samples + count);
                },
                &made.error))
            return made;
        // A second of silence closes the recording. As decodeScript() feeds the same buffer again
        // and again, each pass is parted from the next by 1.5 s of silence.
        made.speech.insert(made.speech.end(), kSampleRate, 0);

        Pronunciations pronunciations;
        if (!pronunciations.read(made.model->dictionary, &made.error))
            return made;
        // Built from the very words the accuracy is measured against, so this model knows the
        // script exactly; the general model has no such help.
        const ScriptLanguageModel script = buildScriptLanguageModel(spokenWords(kScript), pronunciations);
        made.lmPath = made.folder.filePath(QStringLiteral("script.lm"));
        made.dictPath = made.folder.filePath(QStringLiteral("script.dict"));
        QFile lm(made.lmPath), dict(made.dictPath);
        if (!lm.open(QIODevice::WriteOnly) || !dict.open(QIODevice::WriteOnly))
            made.error = QStringLiteral("cannot write the script's language model");
        lm.write(script.arpa.toUtf8());
        dict.write(script.dictionary.toUtf8());
        return made;
    }();
    return f;
}

void BM_ReadPronunciations(benchmark::State &state)
{
    const Fixture &f = fixture();
    // Only the installed model's dictionary is needed here, so a missing espeak-ng does not skip
    // this benchmark.
    if (!f.model)
        return state.SkipWithError(qPrintable(f.error));
    for (auto _ : state) {
        // A fresh object each time, so every iteration reads the whole dictionary into an empty
        // one.
        Pronunciations pronunciations;
        QString error;
        if (!pronunciations.read(f.model->dictionary, &error))
            return state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(pronunciations.size());
    }
}

// A script of a hundred times the sample's words, about 15 000.
void BM_BuildScriptLanguageModel(benchmark::State &state)
{
    const Fixture &f = fixture();
    if (!f.model)
        return state.SkipWithError(qPrintable(f.error));
    Pronunciations pronunciations;
    QString error;
    // Read once, outside the timed loop: the dictionary's own cost is measured by
    // BM_ReadPronunciations.
    if (!pronunciations.read(f.model->dictionary, &error))
        return state.SkipWithError(qPrintable(error));
    QStringList tokens;
    // Repeating the text lengthens the script without adding new words, so the result shows the
    // cost of length, not of a larger vocabulary.
    for (int i = 0; i < 100; ++i)
        tokens += spokenWords(kScript);
    for (auto _ : state) {
        const ScriptLanguageModel model = buildScriptLanguageModel(tokens, pronunciations);
        benchmark::DoNotOptimize(model.arpa.size());
    }
    state.counters["words"] = double(tokens.size());
}

// What a script edited costs before the new model listens: PocketSphinx
// loading the acoustic model with the script's language model.
void BM_OpenScriptDecoder(benchmark::State &state)
{
    const Fixture &f = fixture();
    if (!f.error.isEmpty())
        return state.SkipWithError(qPrintable(f.error));
    // The decoder is destroyed at the end of each iteration, so the time covers releasing it as
    // well as loading it.
    for (auto _ : state) {
        QString error;
        const std::unique_ptr<SpeechDecoder> decoder =
            SpeechDecoder::open(f.model->acousticModel, f.lmPath, f.dictPath, &error);
        if (!decoder)
            return state.SkipWithError(qPrintable(error));
    }
}

// Opens one decoder and sends the same speech through it once per iteration. Because the decoder
// is kept, what it has adapted to carries over, which is what sets the first pass apart from the
// last.
void decodeScript(benchmark::State &state, bool scriptModel)
{
    const Fixture &f = fixture();
    if (!f.error.isEmpty())
        return state.SkipWithError(qPrintable(f.error));
    if (!scriptModel && f.model->genericLanguageModel.isEmpty())
        return state.SkipWithError("no general language model is installed");
    QString error;
    // The acoustic model is the same in both cases; only the language model and the dictionary
    // differ, so the two benchmarks compare just those.
    const std::unique_ptr<SpeechDecoder> decoder =
        scriptModel
            ? SpeechDecoder::open(f.model->acousticModel, f.lmPath, f.dictPath, &error)
            : SpeechDecoder::open(f.model->acousticModel, f.model->genericLanguageModel, f.model->dictionary, &error);
    if (!decoder)
        return state.SkipWithError(qPrintable(error));

    const QStringList said = spokenWords(kScript);
    double cpu = 0;
    // Where the next pass starts, in samples since the first. It keeps growing so the passes look
    // like one continuous stream: with 480 000 samples a pass, they start at 0, 480 000 and 960
    // 000.
    qint64 position = 0;
    std::vector<double> accuracies;
    for (auto _ : state) {
        QStringList heard;
        const SpeechDecoder::Report report = [&](const SpeechDecoder::Hypothesis &hypothesis) {
            // Words are gathered from final hypotheses alone, so an interim guess at the same
            // stretch of speech is not counted as well.
            if (hypothesis.final)
                heard += hypothesis.words;
        };
        // finish() belongs inside the measured span and before the scoring: it gets the same
        // report and can still add words. Scoring itself stays out of the CPU figure.
        const double start = cpuSeconds();
        decoder->process(f.speech.data(), qsizetype(f.speech.size()), position, report);
        decoder->finish(report);
        cpu += cpuSeconds() - start;
        position += qint64(f.speech.size());
        accuracies.push_back(wordAccuracy(said, heard));
    }
    // Speech decoded over all passes: 40 s of audio in three passes is 120 s, so 6 CPU seconds
    // would give 0.05 per second of speech.
    const double speechSeconds = double(f.speech.size()) / kSampleRate * double(state.iterations());
    state.counters["cpu_s_per_speech_s"] = cpu / speechSeconds;
    // The loop has run at least once by now, so both ends exist; after a single pass cold and warm
    // would be the same number.
    state.counters["accuracy_cold"] = accuracies.front();
    state.counters["accuracy_warm"] = accuracies.back();
    state.counters["speech_s"] = double(f.speech.size()) / kSampleRate;
}

void BM_DecodeWithScriptModel(benchmark::State &state)
{
    decodeScript(state, true);
}

void BM_DecodeWithGeneralModel(benchmark::State &state)
{
    decodeScript(state, false);
}

} // namespace

BENCHMARK(BM_ReadPronunciations)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuildScriptLanguageModel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenScriptDecoder)->Unit(benchmark::kMillisecond)->Iterations(5);
// The count is fixed so that the warm figure is always that of the third pass and stays comparable
// between runs and between the two models.
BENCHMARK(BM_DecodeWithScriptModel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeWithGeneralModel)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Created before any benchmark runs, as the fixture's QProcess expects an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
