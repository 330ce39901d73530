// Following a reader through a script from what a recogniser hears: plain
// reading, revisions, skips and jumps, wrong and extra words, and a script
// far longer than the window the matcher looks in.
#include "voice/word_matcher.h"

#include <QTest>

namespace {

// Words count from 0: "The" is 0, "jumps" 4, "dog." 8, "She" 9, "shore" 16, "Then" 20. The rows
// below expect these indexes, so a word added or removed here shifts the expectations for the
// words after it.
const QString kStory = u"The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore every "
                       "single morning. Then we packed our bags and drove to the mountains for a week."_qs;
// "We will win" ends at words 2, 8 and 14. The phrase alone fits three places, so only the
// reader's position can pick the copy.
const QString kRepeats = u"We will win this year and we will win next year because we will win together."_qs;
// Twelve words, 0 to 11. The homophone row swaps sound-alikes such as "to" and "two", or "write"
// and "right", and still has to reach 11.
const QString kHomophones = u"I want to go there for two days and write it right."_qs;

// 100 000 words of three syllables, none repeated within 7 429 words.
QString longScript()
{
    // Built on the first call and kept, since several rows and the long revision test ask for the
    // same text.
    static const QString script = [] {
        const QStringList first{u"ka"_qs, u"lo"_qs, u"mi"_qs, u"ne"_qs, u"su"_qs, u"ta"_qs,
                                u"vo"_qs, u"ri"_qs, u"pe"_qs, u"zu"_qs, u"ba"_qs, u"do"_qs,
                                u"fi"_qs, u"gu"_qs, u"he"_qs, u"jo"_qs, u"wa"_qs};
        const QStringList second{u"bel"_qs, u"cor"_qs, u"dan"_qs, u"fer"_qs, u"gil"_qs, u"hum"_qs,  u"jas"_qs,
                                 u"kep"_qs, u"lor"_qs, u"mun"_qs, u"nix"_qs, u"pol"_qs, u"quin"_qs, u"ros"_qs,
                                 u"sav"_qs, u"tul"_qs, u"vex"_qs, u"wim"_qs, u"yar"_qs};
        const QStringList third{u"a"_qs,   u"o"_qs,   u"i"_qs,   u"u"_qs,   u"e"_qs,   u"ay"_qs,  u"ee"_qs,  u"oo"_qs,
                                u"ine"_qs, u"ate"_qs, u"ole"_qs, u"ust"_qs, u"ith"_qs, u"ond"_qs, u"erk"_qs, u"alp"_qs,
                                u"ibb"_qs, u"oft"_qs, u"umb"_qs, u"ezz"_qs, u"ach"_qs, u"irl"_qs, u"oxy"_qs};
        QStringList words;
        // The three lists turn like the digits of a counter, so a word comes back after 17 * 19 *
        // 23 = 7429 steps. Word 50000 takes 50000 % 17 = 3, 2941 % 19 = 15 and 154 % 23 = 16,
        // which makes "netulibb". The divisors 17 and 323 = 17 * 19 have to follow the list
        // lengths.
        for (int i = 0; i < 100'000; ++i)
            words << first[i % 17] + second[(i / 17) % 19] + third[(i / 323) % 23];
        return words.join(QLatin1Char(' '));
    }();
    return script;
}

QString script(const QString &name)
{
    if (name == u"story")
        return kStory;
    if (name == u"repeats")
        return kRepeats;
    if (name == u"homophones")
        return kHomophones;
    // Any other name gets the long script; the rows write it as "long".
    return longScript();
}

// Steps, in order:
//   "a b c"    one utterance, heard word by word as growing hypotheses, then final
//   "+ a b c"  one partial hypothesis as it stands
//   "#N-M"     the script's words N to M, read as one utterance
//   "@N"       restart just before token N
WordMatcher::Position play(WordMatcher &matcher, const QStringList &scriptWordList, const QStringList &steps)
{
    // "a b" is heard as {a}, not final, then as {a, b}, final. Each hypothesis repeats the
    // utterance from its start, as growing recogniser output does. An empty list makes no call.
    const auto readAloud = [&](const QStringList &words) {
        for (qsizetype n = 1; n <= words.size(); ++n)
            matcher.hear(words.first(n), n == words.size());
    };
    for (const QString &step : steps) {
        if (step.startsWith(u'@')) {
            matcher.restartAt(step.mid(1).toInt());
        } else if (step.startsWith(u'+')) {
            // Not final, so the utterance stays open and the next step can revise it. The space
            // after the plus sign would give an empty first word, which the split drops.
            matcher.hear(step.mid(1).split(u' ', Qt::SkipEmptyParts), false);
        } else if (step.startsWith(u'#')) {
            const QStringList range = step.mid(1).split(u'-');
            const int from = range.value(0).toInt();
            // Both ends count: "#50000-50005" takes six words from 50000 on.
            readAloud(scriptWordList.mid(from, range.value(1).toInt() - from + 1));
        } else {
            readAloud(step.split(u' ', Qt::SkipEmptyParts));
        }
    }
    // Asked of the matcher rather than taken from the last hear(), so that an empty step list or a
    // closing "@N" has a result too.
    return matcher.position();
}

} // namespace

class TestWordMatcher : public QObject
{
    Q_OBJECT

private slots:
    void followsTheReader_data()
    {
        QTest::addColumn<QString>("scriptName");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("word");

        // Ends at word 8, the starting place of the rows that skip ahead or go back.
        const QString firstSentence = u"the quick brown fox jumps over the lazy dog"_qs;
        // -1 is the place before the first word.
        QTest::newRow("nothing heard yet") << u"story"_qs << QStringList() << -1;
        QTest::newRow("plain reading word by word") << u"story"_qs << QStringList{u"the quick brown fox jumps"_qs} << 4;
        QTest::newRow("reading across utterances")
            << u"story"_qs << QStringList{u"the quick brown fox"_qs, u"jumps over the lazy dog she"_qs} << 9;
        QTest::newRow("revision replaces the newest word")
            << u"story"_qs << QStringList{u"+ the quick brown fax"_qs, u"+ the quick brown fox jumps"_qs} << 4;
        // The shorter hypothesis withdraws "fox jumps", so the position has to fall from 4 to 2
        // rather than keep the furthest word reached.
        QTest::newRow("revision takes words back")
            << u"story"_qs << QStringList{u"+ the quick brown fox jumps"_qs, u"+ the quick brown"_qs} << 2;
        QTest::newRow("revision rewrites the middle")
            << u"story"_qs << QStringList{u"+ the quick crowd socks"_qs, u"+ the quick brown fox"_qs} << 3;
        QTest::newRow("repeated phrase: the nearer copy") << u"repeats"_qs << QStringList{u"we will win"_qs} << 2;
        QTest::newRow("repeated phrase: the second copy in turn")
            << u"repeats"_qs << QStringList{u"we will win this year and we will win"_qs} << 8;
        QTest::newRow("repeated phrase: the third copy in turn")
            << u"repeats"_qs << QStringList{u"we will win this year and we will win next year because we will win"_qs}
            << 14;
        QTest::newRow("a skipped word") << u"story"_qs << QStringList{u"the quick fox jumps"_qs} << 4;
        QTest::newRow("two skipped words") << u"story"_qs << QStringList{u"the quick jumps over"_qs} << 5;
        // From word 8 the reader leaves out words 9 to 19. "then we packed" matches words 20 to
        // 22, and the third match carries the jump.
        QTest::newRow("a skipped sentence: jump on the third word")
            << u"story"_qs << QStringList{firstSentence, u"then we packed"_qs} << 22;
        QTest::newRow("a skipped sentence: two words are not enough")
            << u"story"_qs << QStringList{firstSentence, u"then we"_qs} << 8;
        QTest::newRow("a misrecognised word keeps the track")
            << u"story"_qs << QStringList{u"the quick banana fox jumps"_qs} << 4;
        // Together with the row before: "banana" alone leaves the position at "quick", 1, but must
        // not stop "fox jumps" from matching afterwards.
        QTest::newRow("a misrecognised word does not move") << u"story"_qs << QStringList{u"the quick banana"_qs} << 1;
        QTest::newRow("misrecognised words throughout")
            << u"story"_qs
            << QStringList{u"the quick brown box jumps over a lazy dog she sells sea smells by the see shore"_qs} << 16;
        QTest::newRow("a word said twice") << u"story"_qs << QStringList{u"the quick quick brown fox"_qs} << 3;
        QTest::newRow("near misses") << u"story"_qs << QStringList{u"the quik brown fox jump"_qs} << 4;
        QTest::newRow("homophones") << u"homophones"_qs
                                    << QStringList{u"i want too go their four to days and right it write"_qs} << 11;
        QTest::newRow("homophones in a known passage")
            << u"story"_qs << QStringList{firstSentence, u"she sells see shells buy the sea shore"_qs} << 16;
        // Three unknown words leave the start in reach, and "fox jumps" at 3 and 4 is close enough
        // for two words to settle it. In the next row the pair "sea shells" lies at 11 and 12
        // after six unknown words, and the position stays at -1.
        QTest::newRow("misheard words, then two words a few on")
            << u"story"_qs << QStringList{u"um er ah fox jumps"_qs} << 4;
        QTest::newRow("many misheard words carry no far jump")
            << u"story"_qs << QStringList{u"um er ah uh oh hm sea shells"_qs} << -1;
        QTest::newRow("ad-libbed words match nothing")
            << u"story"_qs << QStringList{u"the quick brown"_qs, u"um basically you know like"_qs} << 2;
        QTest::newRow("reading on after an ad-lib")
            << u"story"_qs << QStringList{u"the quick brown"_qs, u"um you know"_qs, u"fox jumps"_qs} << 4;
        // Going back needs more evidence than going on. From word 12 five matching words lead back
        // to 4, while the two rows after this one, with one and three words, stay at 12.
        QTest::newRow("back on four words that match behind")
            << u"story"_qs << QStringList{firstSentence, u"she sells sea shells"_qs, u"the quick brown fox jumps"_qs}
            << 4;
        QTest::newRow("no way back on one word")
            << u"story"_qs << QStringList{firstSentence, u"she sells sea shells"_qs, u"lazy"_qs} << 12;
        QTest::newRow("no way back on three words")
            << u"story"_qs << QStringList{firstSentence, u"she sells sea shells"_qs, u"fox jumps over"_qs} << 12;
        // The next "the" is word 28, twelve words past "shore" at 16, and another lies just behind
        // at 14. One such word must move the position neither way.
        QTest::newRow("a single common word far ahead")
            << u"story"_qs << QStringList{firstSentence, u"she sells sea shells by the sea shore"_qs, u"the"_qs} << 16;
        QTest::newRow("short common words alone never jump")
            << u"story"_qs << QStringList{firstSentence, u"+ by the the"_qs} << 8;
        // After "@20" the hypothesis still opens with the words heard before the restart. They
        // must not pull the position back to 2: only "then we" counts, words 20 and 21.
        QTest::newRow("restart mid-utterance")
            << u"story"_qs << QStringList{u"+ the quick brown"_qs, u"@20"_qs, u"+ the quick brown then we"_qs} << 21;
        QTest::newRow("restart at the top") << u"story"_qs << QStringList{u"the quick"_qs, u"@0"_qs} << -1;
        QTest::newRow("long script: reading in the middle")
            << u"long"_qs << QStringList{u"@50000"_qs, u"#50000-50005"_qs} << 50005;
        // The jump goes 38 words past 50005. The two rows after it read text about 300 words ahead
        // and 1000 behind, and no number of matching words may reach it.
        QTest::newRow("long script: a jump within the window")
            << u"long"_qs << QStringList{u"@50000"_qs, u"#50000-50005"_qs, u"#50040-50043"_qs} << 50043;
        QTest::newRow("long script: text beyond the window ahead")
            << u"long"_qs << QStringList{u"@50000"_qs, u"#50000-50005"_qs, u"#50300-50310"_qs} << 50005;
        QTest::newRow("long script: text beyond the window behind")
            << u"long"_qs << QStringList{u"@50000"_qs, u"#50000-50005"_qs, u"#49000-49010"_qs} << 50005;
    }

    void followsTheReader()
    {
        QFETCH(QString, scriptName);
        QFETCH(QStringList, steps);
        QFETCH(int, word);
        const QString text = script(scriptName);
        // The matcher gets tokens, while play() gets the plain words that "#N-M" cuts from. The
        // long script, the one those steps are used on, has neither punctuation nor numbers, so
        // both lists count alike there.
        WordMatcher matcher(scriptWords(text).tokens);
        const WordMatcher::Position position = play(matcher, text.split(u' '), steps);
        QCOMPARE(position.word, word);
    }

    // A recogniser's final hypothesis may rewrite a word early in a long
    // utterance: the place the later words led to stands.
    void longRevisionKeepsThePlace()
    {
        const QString text = script(u"long"_qs);
        const QStringList words = text.split(u' ');
        WordMatcher matcher(scriptWords(text).tokens);
        matcher.restartAt(50000);
        // Words 50000 to 50099, heard as one utterance that is never final in the loop, so it is
        // still open to revision below.
        const QStringList heard = words.mid(50000, 100);
        for (qsizetype n = 1; n <= heard.size(); ++n)
            matcher.hear(heard.first(n), false);
        QCOMPARE(matcher.position().word, 50099);
        QStringList revised = heard;
        // The second of the hundred words now matches nothing. Matching afresh from there must
        // still end at 50099, and not fall back to the last word before the change.
        revised[1] = u"zzz"_qs;
        QCOMPARE(matcher.hear(revised, true).word, 50099);
    }

    void reportsConfidence()
    {
        const ScriptWords words = scriptWords(kStory);
        WordMatcher matcher(words.tokens);
        // One word is enough to place the reader at token 0, but as "the" occurs several times in
        // the script the confidence has to stay below a half.
        const WordMatcher::Position first = matcher.hear({u"The"_qs}, false);
        QCOMPARE(first.token, 0);
        QVERIFY2(first.confidence > 0 && first.confidence < 0.5, qPrintable(QString::number(first.confidence)));

        const WordMatcher::Position sure = matcher.hear({u"The"_qs, u"quick"_qs, u"brown"_qs, u"fox"_qs}, false);
        QCOMPARE(sure.token, 3);
        QCOMPARE(sure.confidence, 1.0);

        // The two added words match nothing: the place stays at token 3 while the confidence drops
        // from 1. It stays above 0, which is left for a matcher that has just been restarted.
        const WordMatcher::Position lost =
            matcher.hear({u"The"_qs, u"quick"_qs, u"brown"_qs, u"fox"_qs, u"um"_qs, u"well"_qs}, true);
        QCOMPARE(lost.token, 3);
        QVERIFY2(lost.confidence > 0 && lost.confidence < 0.5, qPrintable(QString::number(lost.confidence)));
        QCOMPARE(matcher.position().confidence, lost.confidence);

        // A restart before token 9 puts the position on the token before it, 8, with nothing heard
        // yet to be confident of.
        matcher.restartAt(9);
        QCOMPARE(matcher.position().token, 8);
        QCOMPARE(matcher.position().word, 8);
        QCOMPARE(matcher.position().confidence, 0.0);
    }

    void mapsTokensToScriptWords()
    {
        // "forty-two" and "1999" give several tokens each; the position names
        // the script word they come from.
        const ScriptWords words = scriptWords(u"In 1999 we counted forty-two birds."_qs);
        WordMatcher matcher(words.tokens);
        // "1999" is tokens 1 to 3, "nineteen ninety nine". After two of them the position is
        // already on word 1.
        QCOMPARE(matcher.hear({u"in"_qs, u"nineteen"_qs, u"ninety"_qs}, false).word, 1);
        const WordMatcher::Position position = matcher.hear(
            {u"in"_qs, u"nineteen"_qs, u"ninety"_qs, u"nine"_qs, u"we"_qs, u"counted"_qs, u"forty"_qs}, false);
        // The tokens run in 0, nineteen 1, ninety 2, nine 3, we 4, counted 5, forty 6. "forty" is
        // the first half of word 4, so the token index is two ahead of the word index.
        QCOMPARE(position.word, 4);
        QCOMPARE(position.token, 6);
    }

    void emptyScript()
    {
        WordMatcher matcher({});
        QCOMPARE(matcher.hear({u"hello"_qs}, true).token, -1);
        // Past the end of a script without tokens: the position stays at -1 instead of becoming 4,
        // the token before 5.
        matcher.restartAt(5);
        QCOMPARE(matcher.position().token, -1);
    }
};

// No application object is created; the tests call the matcher directly and need no event loop.
QTEST_APPLESS_MAIN(TestWordMatcher)
#include "test_word_matcher.moc"
