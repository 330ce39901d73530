// Recognition biased to the script: the dictionary, the script's language
// model as PocketSphinx reads it, the installed models, sound decoded for the
// recogniser, and speech made by espeak-ng recognised end to end.
#include "capture/speech_audio.h"
#include "support/speech_maker.h"
#include "support/word_accuracy.h"
#include "voice/language_model.h"
#include "voice/pronunciations.h"
#include "voice/speech_models.h"
#include "voice/speech_recognizer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <err.h>
#include <ngram_model.h>

#include <optional>
#include <vector>

namespace {

// Silence lengths, chunk sizes and the conversion to milliseconds below all rest on this rate:
// 8000 samples are 8000 * 1000 / 16000 = 500 ms.
constexpr int kSampleRate = 16000;

// One pronunciation dictionary for the language-model cases.
const QString kSmallDictionary = QStringLiteral("the DH AH\n"
                                                "the(2) DH IY\n"
                                                "cat K AE T\n"
                                                "sat S AE T\n"
                                                "on AA N\n"
                                                "mat M AE T\n"
                                                "go G OW\n"
                                                "hello HH AH L OW\n"
                                                "world W ER L D\n");

// Tests pick sentences of this text by index, up to index 3, so an edit has to keep at least four
// sentences that each end in a full stop.
const QString kScript = QStringLiteral(
    "Good evening and welcome. Tonight we look at how a teleprompter keeps a speaker's eyes on the lens, "
    "line after line, while the words roll by at an even pace. The camera sees a calm face and the audience "
    "hears a clear voice. When the speaker pauses, the script waits, and when the speaker reads on, the script "
    "follows.");

QStringList sentencesOf(const QString &text)
{
    // The lookbehind leaves the full stop with its sentence and splits only on the white space
    // after it.
    static const QRegularExpression ends(QStringLiteral("(?<=\\.)\\s+"));
    return text.split(ends, Qt::SkipEmptyParts);
}

// Empty when the model is not installed; the tests that need it then skip instead of failing.
std::optional<SpeechModel> installedEnglish()
{
    return findSpeechModels().model(u"en-us");
}

// The sound of a file as the recogniser takes it.
std::vector<qint16> decoded(const QString &path, QString *error)
{
    std::vector<qint16> samples;
    // The sound arrives in pieces, which are appended in order. On failure whatever came before
    // the error is thrown away, so an empty result can stand for "not decoded".
    if (!decodeSpeechAudio(
            path, [&](const qint16 *data, qsizetype count) { samples.insert(samples.end(), data, data + count); },
            error))
        samples.clear();
    return samples;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started, runs longer than a minute, crashes or returns a non-zero
    // code counts as failed.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// What a recogniser reported, as it reported it.
struct Heard {
    QStringList words; // of every final hypothesis, in turn
    QList<QStringList> partials;
    // times and finals grow together, so the same index in both means the same hypothesis;
    // partials holds only the non-final ones and has its own indices.
    QList<qint64> times; // of every hypothesis
    QList<bool> finals;
};

// Has to be connected before audio is pushed, or early hypotheses are lost. The lambda keeps a
// reference to heard, which must therefore stay alive while signals can arrive.
void collect(SpeechRecognizer &recognizer, Heard &heard)
{
    QObject::connect(&recognizer, &SpeechRecognizer::heard, [&heard](const QStringList &words, bool final, qint64 ms) {
        heard.times.append(ms);
        heard.finals.append(final);
        if (final)
            heard.words += words;
        else
            heard.partials.append(words);
    });
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot of the same name
// ending in _data. The plain private methods are helpers and are not run by themselves. Cases that
// need sox, espeak-ng or the installed English model skip when it is absent; the others work from
// text and files made here.
class SpeechRecognitionTest : public QObject
{
    Q_OBJECT

private slots:
    // PocketSphinx's reader tells every step of its reading.
    void initTestCase() { err_set_logfp(nullptr); }
    void pronunciationsRead();
    void pronunciationsRefused();
    void languageModel_data();
    void languageModel();
    void speechModels_data();
    void speechModels();
    void modelWithoutFilesRefused();
    void soundDecoded();
    void soundRefused_data();
    void soundRefused();
    void spokenScriptFollowed_data();
    void spokenScriptFollowed();
    void droppedAudioStillCounts();
    void scriptWithoutKnownWords();

private:
    std::optional<SpeechModel> englishOrSkip();
    QString speak(const QString &text, int wordsPerMinute);

    // Shared by all tests of the run and deleted with the object, so files that must not collide
    // need different names.
    QTemporaryDir m_folder;
};

void SpeechRecognitionTest::pronunciationsRead()
{
    Pronunciations dictionary;
    // One input mixes the cases the parser has to cope with: a comment, both kinds of line ending,
    // a second pronunciation, a blank line, a word without phones, a tab as separator and a word
    // that itself begins with a parenthesis.
    dictionary.parse(";;; a comment\r\n"
                     "read R IY D\r\n"
                     "read(2) R EH D\n"
                     "\n"
                     "lonely\n"
                     "don't\tD OW N T\n"
                     "(paren) P ER EH N\n");
    QVERIFY(dictionary.contains(QStringLiteral("read")));
    // Both pronunciations are found under the plain word, in file order and as written, but
    // without the carriage return.
    QCOMPARE(dictionary.lines(QStringLiteral("read")),
             QStringList({QStringLiteral("read R IY D"), QStringLiteral("read(2) R EH D")}));
    QCOMPARE(dictionary.lines(QStringLiteral("don't")), QStringList{QStringLiteral("don't\tD OW N T")});
    // Parentheses at the start belong to the word; they do not mark an alternative pronunciation
    // as the "(2)" in "read(2)" does.
    QVERIFY(dictionary.contains(QStringLiteral("(paren)")));
    QVERIFY(!dictionary.contains(QStringLiteral("lonely"))); // no phones
    QVERIFY(!dictionary.contains(QStringLiteral("read(2)")));
    // Words are counted, not lines: four usable lines give three words, since "read" has two of
    // them.
    QCOMPARE(dictionary.size(), 3);

    const std::optional<SpeechModel> english = installedEnglish();
    // The checks on the literal text have already run by now; only the reading of the real
    // dictionary depends on the installed model.
    if (!english)
        QSKIP("the US English speech model (pocketsphinx-en-us) is not installed");
    QString error;
    QVERIFY2(dictionary.read(english->dictionary, &error), qPrintable(error));
    QVERIFY(dictionary.size() > 100000);
    QVERIFY(dictionary.lines(QStringLiteral("the")).size() >= 2);
}

void SpeechRecognitionTest::pronunciationsRefused()
{
    QVERIFY(m_folder.isValid());
    const QString empty = m_folder.filePath(QStringLiteral("empty.dict"));
    QFile file(empty);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(";;; nothing but a comment\n");
    // Closing writes the buffered text out before the dictionary opens the same path.
    file.close();
    // A file that can be read but holds no pronunciation is refused just like one that does not
    // exist, and either way the message has to name the path.
    for (const QString &path : {empty, m_folder.filePath(QStringLiteral("missing.dict"))}) {
        Pronunciations dictionary;
        QString error;
        QVERIFY(!dictionary.read(path, &error));
        QVERIFY2(error.contains(path), qPrintable(error));
    }
}

void SpeechRecognitionTest::languageModel_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("skipped");
    // In the first row the pairs are the-cat, cat-sat, sat-on, on-the and the-mat, and mat before
    // the end makes six.
    QTest::addColumn<int>("bigrams");

    // Bigrams: each different pair of neighbours, and the last word before the end.
    QTest::newRow("a sentence, a word twice")
        << "the cat sat on the mat" << QStringList{"the", "cat", "sat", "on", "mat"} << QStringList{} << 6;
    // Three neighbouring pairs are all go-go, which counts once; go before the end is the second
    // bigram.
    QTest::newRow("one word repeated") << "go go go go" << QStringList{"go"} << QStringList{} << 2;
    // "hello" and "world" are neighbours only once "zorblax" is removed, so they form no pair. The
    // script ends in an unknown word, so there is no bigram to the end either: zero. "zorblax"
    // occurs twice but is listed once.
    QTest::newRow("unknown words left out, no bigram across them")
        << "hello zorblax world zorblax quux" << QStringList{"hello", "world"} << QStringList{"zorblax", "quux"} << 0;
    // hello-world, world-hello and world before the end: three, however often the phrase returns.
    QTest::newRow("a repeated phrase counted once")
        << "hello world hello world hello world" << QStringList{"hello", "world"} << QStringList{} << 3;
    QTest::newRow("no known word") << "zorblax quux" << QStringList{} << QStringList{"zorblax", "quux"} << 0;
    QTest::newRow("empty script") << "" << QStringList{} << QStringList{} << 0;
}

// Checks the model in two stages: first the word lists and dictionary text as built, then the ARPA
// text as PocketSphinx understands it, by writing it to a file, loading it and asking for
// probabilities.
void SpeechRecognitionTest::languageModel()
{
    QFETCH(QString, script);
    QFETCH(QStringList, words);
    QFETCH(QStringList, skipped);
    QFETCH(int, bigrams);

    Pronunciations dictionary;
    dictionary.parse(kSmallDictionary.toUtf8());
    const QStringList tokens = script.split(u' ', Qt::SkipEmptyParts);
    const ScriptLanguageModel model = buildScriptLanguageModel(tokens, dictionary);
    QCOMPARE(model.words, words);
    QCOMPARE(model.skipped, skipped);
    // Without a known word there is no model text at all, so there is nothing to hand to the
    // reader and the row ends here.
    if (words.isEmpty()) {
        QVERIFY(model.isEmpty());
        QVERIFY(model.arpa.isEmpty());
        return;
    }
    // The model's dictionary has to carry every pronunciation of each word, in the order of the
    // words. The first row expects six lines for five words, because "the" has two.
    QStringList dictionaryLines;
    for (const QString &word : words)
        dictionaryLines += dictionary.lines(word);
    QCOMPARE(model.dictionary.split(u'\n', Qt::SkipEmptyParts), dictionaryLines);

    // PocketSphinx's own reader takes the model, with the counts it states.
    const QString path = m_folder.filePath(QStringLiteral("script.lm"));
    // Every row writes to the same name, so the old text is truncated; the file is closed before
    // the C reader opens it by path.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(model.arpa.toUtf8());
    file.close();
    logmath_t *logmath = logmath_init(1.0001, 0, 0);
    ngram_model_t *lm = ngram_model_read(nullptr, path.toLocal8Bit().constData(), NGRAM_ARPA, logmath);
    QVERIFY2(lm, qPrintable(model.arpa));
    // A failing check returns from the test at once, so the C objects are freed by a guard instead
    // of at the end of the function.
    const auto cleanup = qScopeGuard([&] {
        ngram_model_free(lm);
        logmath_free(logmath);
    });
    // The size is the order of the model. With no bigram to state, as in the row with "zorblax"
    // between the known words, it must be a plain unigram model of order 1.
    QCOMPARE(ngram_model_get_size(lm), bigrams > 0 ? 2 : 1);
    // The array has one count per order, so the second entry may be read only when the model has
    // bigrams.
    const uint32 *counts = ngram_model_get_counts(lm);
    QCOMPARE(int(counts[0]), int(words.size()) + 2); // with <s> and </s>
    if (bigrams > 0)
        QCOMPARE(int(counts[1]), bigrams);

    // After any word, and at the start of an utterance, every word of the
    // script (and the end) may follow, and the chances add up to one.
    const auto probability = [&](const QString &word, const QString &history) {
        // ngram_score takes the word first, then its history, closed by a null pointer. It returns
        // a logarithm in logmath's base, which logmath_exp turns back into a plain probability.
        // The named byte arrays keep the text alive during the call.
        const QByteArray w = word.toUtf8(), h = history.toUtf8();
        return logmath_exp(logmath, ngram_score(lm, w.constData(), h.constData(), nullptr));
    };
    // The start marker is never predicted and the end marker is never a history, so each of the
    // two lists gets only one of them.
    QStringList predicted = words;
    predicted.append(QStringLiteral("</s>"));
    QStringList histories = words;
    histories.append(QStringLiteral("<s>"));
    for (const QString &history : std::as_const(histories)) {
        double sum = 0;
        for (const QString &word : predicted) {
            const double p = probability(word, history);
            // Most pairs never occur in the script and get their probability by back-off. The
            // floor makes sure that none of them is practically ruled out, so a speaker who jumps
            // can still be recognised.
            QVERIFY2(p > 1e-4, qPrintable(word + " after " + history));
            sum += p;
        }
        // The tolerance absorbs rounding in the printed model and in the integer logarithms.
        QVERIFY2(qAbs(sum - 1.0) < 1e-3, qPrintable(QStringLiteral("after %1: %2").arg(history).arg(sum)));
    }
    // The script's own order is what the model expects most.
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        // A pair with an unknown word on either side has no bigram, so there is no order to
        // compare.
        if (!words.contains(tokens.at(i - 1)) || !words.contains(tokens.at(i)))
            continue;
        for (const QString &other : words) {
            // Words that also follow the same word somewhere in the script are not rivals. After
            // "the" in the first row, "cat" is compared with "sat" and "on" but not with "mat", as
            // "the mat" is in the script too.
            if (other != tokens.at(i) && !script.contains(tokens.at(i - 1) + u' ' + other))
                QVERIFY2(probability(tokens.at(i), tokens.at(i - 1)) > probability(other, tokens.at(i - 1)),
                         qPrintable(tokens.at(i - 1) + u' ' + tokens.at(i) + " against " + other));
        }
    }
}

void SpeechRecognitionTest::speechModels_data()
{
    QTest::addColumn<QStringList>("files"); // in two data folders, "user/…" and "system/…"
    QTest::addColumn<QStringList>("models");
    QTest::addColumn<QStringList>("problems");

    const QString en = QStringLiteral("system/pocketsphinx/model/en-us/");
    const QStringList english{en + "en-us/mdef", en + "en-us/feat.params", en + "cmudict-en-us.dict",
                              en + "en-us.lm.bin"};
    // Each expected model is written as language, name and file of the generic language model,
    // with "-" where there is none.
    QTest::newRow("found, named for the user")
        << english << QStringList{"en-us English (US) en-us.lm.bin"} << QStringList{};
    QTest::newRow("other language by its folder, acoustic model at its top")
        << QStringList{"user/pocketsphinx/model/fr/mdef", "user/pocketsphinx/model/fr/feat.params",
                       "user/pocketsphinx/model/fr/fr.dict"}
        << QStringList{"fr fr -"} << QStringList{};
    // The trailing slash makes the test create a folder and no file. Both missing parts are
    // expected in one message.
    QTest::newRow("empty folder") << QStringList{"user/pocketsphinx/model/de/"} << QStringList{}
                                  << QStringList{"acoustic model", "dictionary"};
    QTest::newRow("missing dictionary") << QStringList{"user/pocketsphinx/model/es/es/mdef",
                                                       "user/pocketsphinx/model/es/es/feat.params"}
                                        << QStringList{} << QStringList{"dictionary"};
    // mdef alone does not make an acoustic model; feat.params has to lie beside it.
    QTest::newRow("acoustic model without its parameters")
        << QStringList{"user/pocketsphinx/model/it/it/mdef", "user/pocketsphinx/model/it/it.dict"} << QStringList{}
        << QStringList{"acoustic model"};
    // Only one entry is expected for the language. The "-" shows that it is the user's model, and
    // that the system's en-us.lm.bin is not borrowed for it.
    QTest::newRow("the user's own model first") << QStringList(english)
                                                       + QStringList{"user/pocketsphinx/model/en-us/mine/mdef",
                                                                     "user/pocketsphinx/model/en-us/mine/feat.params",
                                                                     "user/pocketsphinx/model/en-us/mine.dict"}
                                                << QStringList{"en-us English (US) -"} << QStringList{};
    // A missing model folder is not a problem to report, unlike an incomplete model inside one.
    QTest::newRow("no model folder at all") << QStringList{} << QStringList{} << QStringList{};
}

void SpeechRecognitionTest::speechModels()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, models);
    QFETCH(QStringList, problems);

    // A fresh folder for each row, so that the models of one row are not found in the next.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString &name : files) {
        const QString path = root.filePath(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // The files stay empty: the search is tested on which files exist, not on what they
        // contain.
        if (!name.endsWith(u'/')) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    // The order of the folders is the order of preference, with the user's before the system's.
    const SpeechModelSearch search = findSpeechModels({root.filePath("user"), root.filePath("system")});
    QStringList found;
    for (const SpeechModel &model : search.models) {
        QVERIFY(model.isValid());
        QVERIFY(QFileInfo(model.acousticModel + "/mdef").isFile());
        QVERIFY(QFileInfo(model.dictionary).isFile());
        found << QStringLiteral("%1 %2 %3")
                     .arg(model.language, model.name,
                          model.genericLanguageModel.isEmpty() ? QStringLiteral("-")
                                                               : QFileInfo(model.genericLanguageModel).fileName());
    }
    QCOMPARE(found, models);
    // Each faulty row has one incomplete model, so exactly one message is expected, and it must
    // name every missing part.
    QCOMPARE(search.problems.size(), problems.isEmpty() ? 0 : 1);
    for (const QString &problem : problems)
        QVERIFY2(search.problems.constFirst().contains(problem), qPrintable(search.problems.constFirst()));
}

// setModel has to refuse at once through its return value, before any script or audio, with a
// reason that names the model and both missing parts.
void SpeechRecognitionTest::modelWithoutFilesRefused()
{
    SpeechModel model;
    model.name = QStringLiteral("Nowhere");
    model.acousticModel = m_folder.filePath(QStringLiteral("no-such-model"));
    model.dictionary = m_folder.filePath(QStringLiteral("no-such.dict"));
    SpeechRecognizer recognizer;
    QString reason;
    QVERIFY(!recognizer.setModel(model, &reason));
    QVERIFY2(reason.contains(QStringLiteral("Nowhere")) && reason.contains(QStringLiteral("acoustic model"))
                 && reason.contains(QStringLiteral("dictionary")),
             qPrintable(reason));
}

void SpeechRecognitionTest::soundDecoded()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        QSKIP("sox is not installed");
    // A second and a half of 44.1 kHz stereo becomes 24000 samples of 16 kHz mono.
    const QString path = m_folder.filePath(QStringLiteral("tone.wav"));
    // sox makes the tone from no input file (-n), the same on both channels at half volume.
    QVERIFY(run(QStringLiteral("sox"),
                {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1.5", "sine", "440", "vol", "0.5"}));
    QString error;
    const std::vector<qint16> samples = decoded(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // 1.5 s at 16000 samples per second is 24000; 160 samples, or 10 ms, are allowed for the edges
    // of the resampling. The check also guards the line below, where an empty vector would have no
    // largest element to read.
    QVERIFY2(qAbs(qsizetype(samples.size()) - 24000) <= 160, qPrintable(QString::number(samples.size())));
    // The tone is there at about its level (half of full scale), not silence or noise.
    const auto loudest = *std::max_element(samples.begin(), samples.end());
    // Half of full scale is about 16384. Adding the two channels instead of averaging them would
    // roughly double the peak and fail here.
    QVERIFY2(loudest > 14000 && loudest < 18000, qPrintable(QString::number(loudest)));
}

void SpeechRecognitionTest::soundRefused_data()
{
    QTest::addColumn<QString>("name");
    // Empty contents mean that the file is not created at all.
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("missing file") << "missing.wav" << QByteArray();
    QTest::newRow("not sound") << "notes.wav" << QByteArray("Good evening and welcome.\n").repeated(200);
}

void SpeechRecognitionTest::soundRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    const QString path = m_folder.filePath(name);
    if (!contents.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QString error;
    // Refusal has to come before any sample is delivered, so that a caller never acts on sound
    // from a file that is then rejected.
    bool called = false;
    QVERIFY(!decodeSpeechAudio(
        path, [&](const qint16 *, qsizetype) { called = true; }, &error));
    QVERIFY(!called);
    QVERIFY2(error.contains(path), qPrintable(error));
}

// Does not skip by itself, because QSKIP only returns from the function it stands in. It returns
// nothing when either speech synthesis or the model is absent, and the calling test then skips.
std::optional<SpeechModel> SpeechRecognitionTest::englishOrSkip()
{
    if (!canSpeak())
        return std::nullopt;
    return installedEnglish();
}

// Speech from espeak-ng's US English voice; empty when it failed.
QString SpeechRecognitionTest::speak(const QString &text, int wordsPerMinute)
{
    // The counter gives each call its own file, speech-1.wav, speech-2.wav and so on, so
    // recordings of different rows do not overwrite each other.
    static int made = 0;
    const QString path = m_folder.filePath(QStringLiteral("speech-%1.wav").arg(++made));
    return speakInto(path, text, wordsPerMinute) ? path : QString();
}

void SpeechRecognitionTest::spokenScriptFollowed_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("wordsPerMinute");
    QTest::addColumn<double>("accuracy"); // the least word accuracy, measured with margin

    const QStringList sentences = sentencesOf(kScript);
    QTest::newRow("the script read in order") << kScript << 150 << 0.75;
    QTest::newRow("read quickly") << kScript << 200 << 0.75;
    // Sentence 1 is left out and sentence 2 comes again after 3. The recogniser is still given the
    // whole script in its usual order, so the jumps go against what its language model expects.
    QTest::newRow("a sentence skipped, another read again")
        << QStringList{sentences.at(0), sentences.at(2), sentences.at(3), sentences.at(2)}.join(u' ') << 150 << 0.65;
}

void SpeechRecognitionTest::spokenScriptFollowed()
{
    QFETCH(QString, said);
    QFETCH(int, wordsPerMinute);
    QFETCH(double, accuracy);
    const std::optional<SpeechModel> english = englishOrSkip();
    if (!english)
        QSKIP("espeak-ng or the US English speech model (pocketsphinx-en-us) is not installed");

    const QString wav = speak(said, wordsPerMinute);
    QVERIFY(!wav.isEmpty());
    QString error;
    std::vector<qint16> samples = decoded(wav, &error);
    QVERIFY2(!samples.empty(), qPrintable(error));
    // The speaker starts after a moment of silence, and a second of silence ends the last utterance.
    samples.insert(samples.begin(), kSampleRate / 2, 0);
    // The padding is part of the audio, so it counts in the times reported and in audioMs further
    // down.
    samples.insert(samples.end(), kSampleRate, 0);

    SpeechRecognizer recognizer;
    Heard heard;
    collect(recognizer, heard);
    // The spies are set up before the model and script, so that no signal can come before someone
    // is counting.
    QSignalSpy listening(&recognizer, &SpeechRecognizer::listening);
    QSignalSpy failed(&recognizer, &SpeechRecognizer::failed);
    QSignalSpy flushed(&recognizer, &SpeechRecognizer::flushed);
    QVERIFY(recognizer.setModel(*english));
    recognizer.setScript(spokenWords(kScript));
    // Audio is held back until the recogniser says it is listening to this script.
    QVERIFY(listening.wait(20000));
    // The signal carries the script words left out as unknown; every word of this script has to be
    // in the dictionary.
    QVERIFY(listening.constFirst().constFirst().toStringList().isEmpty());

    // As a microphone would: a second at a time, never far ahead of the worker.
    for (size_t at = 0; at < samples.size(); at += kSampleRate) {
        // The last piece is whatever remains, usually less than a second.
        const qsizetype count = qsizetype(std::min<size_t>(kSampleRate, samples.size() - at));
        recognizer.pushAudio(samples.data() + at, count);
        // Waiting here also runs the event loop, so hypotheses can arrive between pieces. Keeping
        // the backlog under four seconds stays well below the ten at which audio is dropped, which
        // the check for zero dropped samples relies on.
        QTRY_VERIFY_WITH_TIMEOUT(recognizer.pendingSamples() < 4 * kSampleRate, 20000);
    }
    recognizer.endOfAudio();
    // Once flushed has arrived, the hypotheses for all the audio are in and the results can be
    // judged.
    QVERIFY(flushed.wait(20000));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(recognizer.droppedSamples(), 0);

    // Measured against what was said, not against the script, since the two differ in the row with
    // the skipped sentence.
    const double measured = wordAccuracy(spokenWords(said), heard.words);
    qInfo().noquote()
        << QStringLiteral("word accuracy %1; heard: %2").arg(measured, 0, 'f', 3).arg(heard.words.join(u' '));
    QVERIFY2(measured >= accuracy, qPrintable(QString::number(measured)));

    // Hypotheses come in order of the audio, and within an utterance at
    // least every 200 ms of speech once its first word is heard.
    QVERIFY(heard.finals.contains(true));
    QVERIFY(std::is_sorted(heard.times.begin(), heard.times.end()));
    const qint64 audioMs = qint64(samples.size()) * 1000 / kSampleRate;
    QVERIFY(heard.times.constLast() <= audioMs);
    for (qsizetype i = 1; i < heard.times.size(); ++i) {
        // The gap is limited only after a partial hypothesis, while an utterance is still open: a
        // partial at 1000 ms needs a successor by 1200 ms. After a final one the speaker may pause
        // for any length of time.
        if (!heard.finals.at(i - 1))
            QVERIFY2(heard.times.at(i) - heard.times.at(i - 1) <= 200,
                     qPrintable(QStringLiteral("%1 ms after %2 ms")
                                    .arg(heard.times.at(i) - heard.times.at(i - 1))
                                    .arg(heard.times.at(i - 1))));
    }
}

void SpeechRecognitionTest::droppedAudioStillCounts()
{
    const std::optional<SpeechModel> english = englishOrSkip();
    if (!english)
        QSKIP("espeak-ng or the US English speech model (pocketsphinx-en-us) is not installed");
    const QString sentence = sentencesOf(kScript).at(2);
    const QString wav = speak(sentence, 150);
    QVERIFY(!wav.isEmpty());
    QString error;
    const std::vector<qint16> speech = decoded(wav, &error);
    QVERIFY2(!speech.empty(), qPrintable(error));

    SpeechRecognizer recognizer;
    Heard heard;
    collect(recognizer, heard);
    QSignalSpy listening(&recognizer, &SpeechRecognizer::listening);
    QSignalSpy flushed(&recognizer, &SpeechRecognizer::flushed);
    QVERIFY(recognizer.setModel(*english));
    recognizer.setScript(spokenWords(kScript));
    QVERIFY(listening.wait(20000));

    // Thirty seconds of silence, then the sentence, all at once: far more
    // than the worker may fall behind. The oldest goes; the time still counts it.
    std::vector<qint16> samples(size_t(30 * kSampleRate), 0);
    samples.insert(samples.end(), speech.begin(), speech.end());
    samples.insert(samples.end(), kSampleRate, 0);
    recognizer.pushAudio(samples.data(), qsizetype(samples.size()));
    recognizer.endOfAudio();
    QVERIFY(flushed.wait(20000));
    // The newest ten seconds, 160000 samples, remain. With five seconds of speech the total is
    // 480000 + 80000 + 16000 = 576000, so 416000 are dropped, all of them silence. The sentence
    // must stay under nine seconds, or its beginning would be dropped too.
    QCOMPARE(recognizer.droppedSamples(), qint64(samples.size()) - 10 * kSampleRate);
    QCOMPARE(recognizer.pendingSamples(), 0);
    QVERIFY(!heard.times.isEmpty());
    // The audio kept is only ten seconds long, so a time past 30000 ms is possible only if the
    // dropped samples are counted.
    QVERIFY2(heard.times.constFirst() > 30000, qPrintable(QString::number(heard.times.constFirst())));
    const double measured = wordAccuracy(spokenWords(sentence), heard.words);
    qInfo().noquote()
        << QStringLiteral("word accuracy %1; heard: %2").arg(measured, 0, 'f', 3).arg(heard.words.join(u' '));
    QVERIFY2(measured >= 0.7, qPrintable(heard.words.join(u' ')));
}

void SpeechRecognitionTest::scriptWithoutKnownWords()
{
    // No speech is made here, so only the model is required and not espeak-ng.
    const std::optional<SpeechModel> english = installedEnglish();
    if (!english)
        QSKIP("the US English speech model (pocketsphinx-en-us) is not installed");
    SpeechRecognizer recognizer;
    QSignalSpy listening(&recognizer, &SpeechRecognizer::listening);
    QSignalSpy failed(&recognizer, &SpeechRecognizer::failed);
    QVERIFY(recognizer.setModel(*english));
    recognizer.setScript({QStringLiteral("zorblax"), QStringLiteral("quux")});
    QVERIFY(failed.wait(20000));
    // The message has to name the speech model whose dictionary knows none of the words.
    QVERIFY2(failed.constFirst().constFirst().toString().contains(QStringLiteral("English (US)")),
             qPrintable(failed.constFirst().constFirst().toString()));
    // Edited, still nothing to hear: the user was told already.
    recognizer.setScript({QStringLiteral("quux")});
    // With two known words the recogniser has to recover from the earlier failure without a new
    // call to setModel.
    recognizer.setScript({QStringLiteral("zorblax"), QStringLiteral("hello"), QStringLiteral("world")});
    QVERIFY(listening.wait(20000));
    // Still the one failure from the first script; the second unusable script must not have added
    // another.
    QCOMPARE(failed.count(), 1);
    // Only the unknown word of the current script is reported; "quux" from the earlier ones must
    // not linger.
    QCOMPARE(listening.constFirst().constFirst().toStringList(), QStringList{QStringLiteral("zorblax")});
}

// Runs the tests with a QCoreApplication, which gives the signal waits their event loop without
// needing a display.
QTEST_GUILESS_MAIN(SpeechRecognitionTest)
#include "test_speech_recognition.moc"
