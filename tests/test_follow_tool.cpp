// vellicue-follow on speech made by espeak-ng from a script: the word it
// reports follows the word being spoken, rests through a pause, jumps over
// a skipped sentence, and stays put for speech that is not the script.
#include "support/speech_maker.h"
#include "voice/speech_models.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// The script the tool is given, one sentence to a line. Its words are numbered from 0 straight
// through, so the sentences start at words 0, 7, 21, 38, 51 and so on. Changing a sentence moves
// the numbers of all that follow, and firstWordOf() works them out afresh.
const QStringList kSentences{
    QStringLiteral("Good evening and welcome to the program."),
    QStringLiteral("Tonight we look at how a teleprompter keeps a speaker's eyes on the lens."),
    QStringLiteral("The words roll by at an even pace, line after line, while the camera records every moment."),
    QStringLiteral("A good script is short and clear, and each sentence carries one idea."),
    QStringLiteral("The speaker reads it as if talking to a friend across the table."),
    QStringLiteral("When the speaker pauses the text waits, and when the speaker hurries the text keeps up."),
    QStringLiteral("Thank you for watching, and good night."),
};

const QStringList kOffScript{
    QStringLiteral("Yesterday the weather in the mountains turned cold and windy."),
    QStringLiteral("Farmers brought their sheep down from the high pastures before the snow."),
};

// A part of the recording: a sentence of the script (its index), or a
// silence, or a sentence that is not in it.
struct Part {
    // Parts are built by position, so the order of the fields matters: {Silence, 0, 3.0} has to
    // pass an index it does not use in order to reach the seconds.
    enum Kind { Sentence, Silence, Other } kind;
    int index = 0;             // Sentence, Other
    double silenceSeconds = 0; // Silence
};

// Where one spoken part lies in the recording. A silence gets no entry of its own: it shows as a
// gap between one part's `to` and the next part's `from`.
struct Spoken {
    double from, to; // seconds into the recording
    int firstWord;   // script word at `from`; -1 for speech that is not the script
    int words;
};

// One line of the tool's output with --line, from its first, second and fourth columns.
struct Line {
    double time;
    int word;
    double reading; // the word at the line's reading point
};

// Counts by spaces, so "speaker's" is one word and a comma belongs to the word before it. The sums
// are compared with the word numbers the tool reports, so both must split the script the same way.
int wordCount(const QString &sentence)
{
    return int(sentence.split(u' ', Qt::SkipEmptyParts).size());
}

// Adds up the words of the sentences before this one: sentence 3 starts at 7 + 14 + 17 = 38,
// sentence 0 at 0.
int firstWordOf(int sentence)
{
    int word = 0;
    for (int i = 0; i < sentence; ++i)
        word += wordCount(kSentences.at(i));
    return word;
}

// Asks soxi for the length instead of working it out, because the length of a spoken piece is
// known only once it has been made.
double seconds(const QString &wav)
{
    QProcess soxi;
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-D"), wav});
    soxi.waitForFinished(10000);
    return soxi.readAllStandardOutput().trimmed().toDouble();
}

bool run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr, int *code = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start, crashes or takes over two minutes fails here, with `out` and
    // `code` left as they were.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    if (code)
        *code = process.exitCode();
    // A caller that takes the exit code judges it itself, so a nonzero one then still returns
    // true. Without `code`, only exit code 0 passes.
    return code || process.exitCode() == 0;
}

// The word being spoken at `time`, spreading each sentence's words over it
// by their letters; -1 before the first.
int spokenWordAt(const QList<Spoken> &spoken, double time)
{
    int word = -1;
    for (const Spoken &part : spoken) {
        if (part.firstWord < 0 || time < part.from)
            continue;
        // Each word gets an equal share of the sentence: with 7 words over 3.5 s, 1.2 s in gives
        // int(0.343 * 7) = word 2. Past the end the share is held at 1, so the last word stands
        // through a silence until a later part begins.
        const double along = std::min(1.0, (time - part.from) / (part.to - part.from));
        // At a share of exactly 1 the product equals the number of words, one past the last, which
        // is why it is capped. Later parts overwrite earlier ones, so the last part begun by
        // `time` wins.
        word = part.firstWord + std::min(part.words - 1, int(along * part.words));
    }
    return word;
}

} // namespace

// Lets a list of parts be held in a QVariant, which is how a data column and QFETCH carry it.
Q_DECLARE_METATYPE(QList<Part>)

class FollowToolTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void followsTheSpeaker_data();
    void followsTheSpeaker();
    void refusesBadInput_data();
    void refusesBadInput();

private:
    // Speaks the parts into one recording at a rate, telling where each lies.
    QString record(const QString &name, const QList<Part> &parts, int wordsPerMinute, QList<Spoken> *spoken);

    // Holds the script and every recording, and is deleted with its contents along with the test
    // object.
    QTemporaryDir m_folder;
    QString m_script;
};

void FollowToolTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_script = m_folder.filePath(QStringLiteral("script.txt"));
    QFile script(m_script);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The file is flushed and closed as `script` goes out of scope, before a test starts the tool
    // on it.
    script.write(kSentences.join(u'\n').toUtf8() + '\n');
}

// Makes one file per part, measures it, notes its place and joins them all. It returns an empty
// string as soon as a step fails, and `spoken` may then be partly filled.
QString FollowToolTest::record(const QString &name, const QList<Part> &parts, int wordsPerMinute, QList<Spoken> *spoken)
{
    QStringList pieces;
    double at = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Part &part = parts.at(i);
        const QString piece = m_folder.filePath(QStringLiteral("%1-%2.wav").arg(name).arg(i));
        if (part.kind == Part::Silence) {
            // The silence must have the sample rate and channel count of the spoken pieces, as sox
            // does not join files that differ in them.
            if (!run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                             QStringLiteral("-c"), QStringLiteral("1"), piece, QStringLiteral("trim"),
                                             QStringLiteral("0"), QString::number(part.silenceSeconds)}))
                return {};
        } else {
            const QString text = part.kind == Part::Sentence ? kSentences.at(part.index) : kOffScript.at(part.index);
            if (!speakInto(piece, text, wordsPerMinute))
                return {};
        }
        const double length = seconds(piece);
        if (part.kind != Part::Silence) {
            // Speech that is not the script is noted too, with first word -1, so that its end is
            // known although it has no place in the script.
            spoken->append(
                {at, at + length, part.kind == Part::Sentence ? firstWordOf(part.index) : -1,
                 wordCount(part.kind == Part::Sentence ? kSentences.at(part.index) : kOffScript.at(part.index))});
        }
        at += length;
        pieces << piece;
    }
    const QString wav = m_folder.filePath(name + QStringLiteral(".wav"));
    // sox takes the last file named as its output and joins the ones before it in their order,
    // which must be the order in which `at` was summed.
    if (!run(QStringLiteral("sox"), pieces + QStringList{wav}))
        return {};
    return wav;
}

void FollowToolTest::followsTheSpeaker_data()
{
    QTest::addColumn<QList<Part>>("parts");
    QTest::addColumn<int>("wordsPerMinute");

    QList<Part> whole;
    for (int i = 0; i < kSentences.size(); ++i)
        whole.append({Part::Sentence, i});
    QList<Part> pause = whole;
    // The silence goes between sentences 2 and 3, so the word should rest at 37 until sentence 3
    // starts at 38.
    pause.insert(3, {Part::Silence, 0, 3.0});
    QList<Part> skip = whole;
    // Without sentence 3, words 38 to 50 are not spoken, and the reading goes from word 37
    // straight to 51.
    skip.removeAt(3);
    QList<Part> offScript{{Part::Other, 0}, {Part::Other, 1}};

    QTest::newRow("read at 150 words a minute") << whole << 150;
    QTest::newRow("read at 210 words a minute") << whole << 210;
    QTest::newRow("a 3-second pause") << pause << 160;
    QTest::newRow("a sentence skipped") << skip << 160;
    QTest::newRow("speech that is not the script") << offScript << 160;
}

void FollowToolTest::followsTheSpeaker()
{
    QFETCH(QList<Part>, parts);
    QFETCH(int, wordsPerMinute);
    if (!canSpeak() || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        QSKIP("espeak-ng and sox make the speech");
    if (findSpeechModels().models.isEmpty())
        QSKIP("no speech model is installed");

    QList<Spoken> spoken;
    // The row's name becomes the file name, with hyphens for spaces, so recordings of different
    // rows do not overwrite each other in the shared folder.
    const QString wav =
        record(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), parts, wordsPerMinute, &spoken);
    QVERIFY(!wav.isEmpty());
    QByteArray out;
    QVERIFY(run(QStringLiteral(VELLICUE_FOLLOW), {QStringLiteral("--line"), m_script, wav}, &out));
    QList<Line> lines;
    QByteArray threeColumns;
    // The newline at the end leaves an empty last piece, which is let through by the check and
    // adds no line.
    for (const QByteArray &text : out.split('\n')) {
        const QList<QByteArray> fields = text.split('\t');
        QVERIFY2(fields.size() == 4 || text.isEmpty(), text.constData());
        if (fields.size() == 4) {
            lines.append({fields.at(0).toDouble(), fields.at(1).toInt(), fields.at(3).toDouble()});
            threeColumns += fields.mid(0, 3).join('\t') + '\n';
        }
    }
    QVERIFY(!lines.isEmpty());
    if (wordsPerMinute == 150) {
        // Without --line, the same three columns.
        QByteArray plain;
        QVERIFY(run(QStringLiteral(VELLICUE_FOLLOW), {m_script, wav}, &plain));
        QCOMPARE(plain, threeColumns);
    }
    QVERIFY(qAbs(lines.constLast().time - spoken.constLast().to) < 1.0); // one line per 0.1 s to the end

    if (spoken.constFirst().firstWord < 0) {
        // Nothing of it is the script: the reader is never placed in it.
        for (const Line &line : std::as_const(lines))
            QVERIFY2(line.word <= 2, qPrintable(QStringLiteral("word %1 at %2 s").arg(line.word).arg(line.time)));
        // The line goes on at the timed pace meanwhile.
        const Line &twoSecondsBefore = lines.at(lines.size() - 21);
        // With a line every 0.1 s, the one 20 places before the last is 2 s older. The reading
        // point must have gained more than a fifth of a word in that time.
        QVERIFY2(lines.constLast().reading > twoSecondsBefore.reading + 0.2,
                 qPrintable(QStringLiteral("line at %1, 2 s before at %2")
                                .arg(lines.constLast().reading)
                                .arg(twoSecondsBefore.reading)));
        return;
    }
    // When the sound ends the line is on its way to the last word reported,
    // a moment behind it.
    const double behind = std::max(0, lines.constLast().word) - lines.constLast().reading;
    // A reported word below 0 counts as 0 here, as the line cannot lie before the script. The line
    // may trail the word by less than two words but must not be ahead of it.
    QVERIFY2(
        behind >= 0 && behind < 2,
        qPrintable(QStringLiteral("line at %1, word %2").arg(lines.constLast().reading).arg(lines.constLast().word)));

    // After the first sentence, the reported word is near the spoken one,
    // but for the 2 s it may take to follow a skip.
    const auto afterSkip = [&](double time) {
        for (qsizetype i = 1; i < spoken.size(); ++i) {
            // A part that does not start where the one before it ended was reached by a skip: 51
            // against 21 + 17 = 38.
            const bool skipped = spoken.at(i).firstWord != spoken.at(i - 1).firstWord + spoken.at(i - 1).words;
            if (skipped && time >= spoken.at(i).from && time <= spoken.at(i).from + 2.0)
                return true;
        }
        return false;
    };
    QList<int> errors;
    for (const Line &line : std::as_const(lines)) {
        // Lines during the first sentence are left out, as the tool must first hear enough to find
        // its place.
        if (line.time < spoken.constFirst().to || afterSkip(line.time))
            continue;
        errors.append(qAbs(line.word - spokenWordAt(spoken, line.time)));
    }
    std::sort(errors.begin(), errors.end());
    // Sorting puts the middle error at half the size and the worst one last. The median shows how
    // closely the word is followed in general, the worst that it was not lost even once.
    const int median = errors.at(errors.size() / 2);
    qInfo("median error %d words, worst %d", median, errors.constLast());
    QVERIFY2(median <= 3, qPrintable(QStringLiteral("median error %1 words").arg(median)));
    QVERIFY2(errors.constLast() <= 10, qPrintable(QStringLiteral("worst error %1 words").arg(errors.constLast())));

    // Through a pause the word rests; after a skip it has jumped within 2 s.
    for (qsizetype i = 1; i < spoken.size(); ++i) {
        // Sentences spoken back to back leave no gap, so of these rows only the one with the
        // 3-second pause gets past this test.
        const double gap = spoken.at(i).from - spoken.at(i - 1).to;
        if (gap > 2.0) {
            QList<int> during;
            QList<double> lineDuring;
            for (const Line &line : std::as_const(lines)) {
                // The first second of the silence is left out, giving the tool time to report the
                // last word and the line time to settle.
                if (line.time > spoken.at(i - 1).to + 1.0 && line.time < spoken.at(i).from) {
                    during.append(line.word);
                    lineDuring.append(line.reading);
                }
            }
            QVERIFY(!during.isEmpty());
            QVERIFY2(std::all_of(during.cbegin(), during.cend(), [&](int word) { return word == during.constFirst(); }),
                     "the word moved during the pause");
            // The line may still creep a little towards its word, so its whole range is held under
            // 0.3 of a word instead of being required to be constant.
            const auto [least, most] = std::minmax_element(lineDuring.cbegin(), lineDuring.cend());
            QVERIFY2(*most - *least < 0.3, "the line moved on during the pause");
        }
        if (spoken.at(i).firstWord > spoken.at(i - 1).firstWord + spoken.at(i - 1).words) {
            // Lines are in order of time, so the first match is the moment the new sentence was
            // reached. If there is none, the end is tested before `reached` is read.
            const auto reached = std::find_if(lines.cbegin(), lines.cend(), [&](const Line &line) {
                return line.time >= spoken.at(i).from && line.word >= spoken.at(i).firstWord;
            });
            QVERIFY2(reached != lines.cend() && reached->time <= spoken.at(i).from + 2.0,
                     "the skipped sentence was not jumped within 2 s");
        }
    }
}

void FollowToolTest::refusesBadInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    // Exit code 2 stands for a wrong number of arguments, 1 for files that cannot be used.
    QTest::newRow("no arguments") << QStringList{} << 2;
    QTest::newRow("one argument") << QStringList{QStringLiteral("script.txt")} << 2;
    QTest::newRow("no such script") << QStringList{QStringLiteral("missing.txt"), QStringLiteral("a.wav")} << 1;
    QTest::newRow("audio that is not sound") << QStringList{QStringLiteral("SCRIPT"), QStringLiteral("SCRIPT")} << 1;
}

void FollowToolTest::refusesBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    // The rows with a wrong number of arguments expect their answer without a model, so they run
    // everywhere.
    if (exitCode == 1 && findSpeechModels().models.isEmpty())
        QSKIP("no speech model is installed");
    // The capitals are a placeholder for the real script, and the match is case-sensitive, so
    // "script.txt" is left alone. The next step puts plain names into the test folder, which makes
    // "script.txt" the real script too: that row fails only for the missing recording.
    arguments.replaceInStrings(QStringLiteral("SCRIPT"), m_script);
    for (QString &argument : arguments) {
        if (!argument.startsWith(u'/'))
            argument = m_folder.filePath(argument);
    }
    QProcess process;
    process.start(QStringLiteral(VELLICUE_FOLLOW), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), exitCode);
    // Scripts reading the output must not get half a result, so a refusal leaves it empty and
    // gives its reason on the error channel.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(!process.readAllStandardError().trimmed().isEmpty());
}

// No window is needed, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(FollowToolTest)
#include "test_follow_tool.moc"
