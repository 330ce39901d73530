// A script in a recogniser's words: each token with the script word it
// comes from, and single heard words brought to the same form.
#include "voice/script_words.h"

#include <QTest>

namespace {

// "text:word" per token, space separated, so a row reads as the script does.
QString rendered(const ScriptWords &words)
{
    // The script "3.5 50%" gives "three:0 point:0 five:0 fifty:1 percent:1": tokens from one
    // written word share its index. No tokens give an empty string, which equals the null QString
    // of the empty row.
    QStringList parts;
    for (const SpokenToken &token : words.tokens)
        parts << QStringLiteral("%1:%2").arg(token.text).arg(token.word);
    return parts.join(QLatin1Char(' '));
}

} // namespace

// One table feeds whole scripts to scriptWords and compares both the tokens and the word count;
// the other feeds single words to normalizedWord. The two must agree on spelling, since heard
// words are brought to the same form as the script's tokens.
class TestScriptWords : public QObject
{
    Q_OBJECT

private slots:
    void readsTheScript_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("tokens");
        QTest::addColumn<int>("wordCount");

        QTest::newRow("case and punctuation")
            << u"Hello, World! (Really?) \"Yes\"."_qs << u"hello:0 world:1 really:2 yes:3"_qs << 4;
        // The no-break space separates words too, and white space at either end adds no empty word
        // to the count.
        QTest::newRow("white space of every kind")
            << u"  one\ttwo\n\nthree\u00A0four  "_qs << u"one:0 two:1 three:2 four:3"_qs << 4;
        QTest::newRow("apostrophes kept inside, curly made straight")
            << u"Don\u2019t stop the speaker's \u2018quoted\u2019 words'"_qs
            << u"don't:0 stop:1 the:2 speaker's:3 quoted:4 words:5"_qs << 6;
        // Only white space starts a new index, so the parts of "well-known" both carry 0. The lone
        // dash takes index 1 without giving a token, which is why "state" has 2.
        QTest::newRow("hyphens and dashes part a word")
            << u"well-known \u2014 state-of-the-art end\u2013to\u2013end"_qs
            << u"well:0 known:0 state:2 of:2 the:2 art:2 end:3 to:3 end:3"_qs << 4;
        QTest::newRow("ellipses and slashes")
            << u"wait...what so\u2026 and/or"_qs << u"wait:0 what:0 so:1 and:2 or:2"_qs << 3;
        QTest::newRow("accents and ligatures") << u"Café na\u00EFve \uFB01ne"_qs << u"cafe:0 naive:1 fine:2"_qs << 3;
        QTest::newRow("ampersand") << u"Salt & pepper, R&D"_qs << u"salt:0 and:1 pepper:2 r:3 and:3 d:3"_qs << 4;
        // The comma in 1,250 groups digits and does not split the word: all five tokens carry
        // index 5, and no "and" is spoken.
        QTest::newRow("cardinals") << u"0 7 13 42 100 1,250 1000000"_qs
                                   << u"zero:0 seven:1 thirteen:2 forty:3 two:3 one:4 hundred:4 one:5 thousand:5 "
                                      "two:5 hundred:5 fifty:5 one:6 million:6"_qs
                                   << 7;
        QTest::newRow("ordinals") << u"1st 2nd 3rd 12th 21st 40th"_qs
                                  << u"first:0 second:1 third:2 twelfth:3 twenty:4 first:4 fortieth:5"_qs << 6;
        QTest::newRow("decimals and percentages")
            << u"3.5 0.25 50% 12.5%"_qs
            << u"three:0 point:0 five:0 zero:1 point:1 two:1 five:1 fifty:2 percent:2 twelve:3 point:3 five:3 "
               "percent:3"_qs
            << 4;
        // Four digits are not always read in pairs: 1999 splits into nineteen and ninety nine,
        // while 2007 and 1066 are read as thousands. A zero before the last digit becomes "oh", as
        // in 1905.
        QTest::newRow("years") << u"1999 1905 1900 2007 2024 (1066)"_qs
                               << u"nineteen:0 ninety:0 nine:0 nineteen:1 oh:1 five:1 nineteen:2 hundred:2 two:3 "
                                  "thousand:3 seven:3 twenty:4 twenty:4 four:4 one:5 thousand:5 sixty:5 six:5"_qs
                               << 6;
        QTest::newRow("decades") << u"1990s '80s"_qs << u"nineteen:0 nineties:0 eighties:1"_qs << 2;
        QTest::newRow("times") << u"10:30 9:05 7:00"_qs << u"ten:0 thirty:0 nine:1 oh:1 five:1 seven:2 o'clock:2"_qs
                               << 3;
        QTest::newRow("digits glued to letters") << u"MP3 4K"_qs << u"mp:0 three:0 four:1 k:1"_qs << 2;
        // Leading zeros must survive, so 007 is not read as seven. The second number has 17 digits
        // and gives 17 tokens, all with index 1.
        QTest::newRow("serial numbers digit by digit")
            << u"007 12345678901234567"_qs
            << u"zero:0 zero:0 seven:0 one:1 two:1 three:1 four:1 five:1 six:1 seven:1 eight:1 nine:1 zero:1 "
               "one:1 two:1 three:1 four:1 five:1 six:1 seven:1"_qs
            << 2;
        // The dash, the dots and the asterisk take indexes 1, 3 and 4 but give no token, so three
        // tokens stand against a count of 6.
        QTest::newRow("nothing speakable still counts")
            << u"Act \u2014 one ... * two"_qs << u"act:0 one:2 two:5"_qs << 6;
        QTest::newRow("empty script") << QString() << QString() << 0;
    }

    void readsTheScript()
    {
        QFETCH(QString, script);
        QFETCH(QString, tokens);
        QFETCH(int, wordCount);
        const ScriptWords words = scriptWords(script);
        QCOMPARE(rendered(words), tokens);
        QCOMPARE(words.wordCount, wordCount);
    }

    void normalizesHeardWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("normalized");

        QTest::newRow("punctuation and case") << u"Hello,"_qs << u"hello"_qs;
        QTest::newRow("curly apostrophe") << u"Don\u2019t"_qs << u"don't"_qs;
        // The result is a single string even when the word expands to several tokens; they are
        // joined by a space.
        QTest::newRow("a number reads as its words") << u"42"_qs << u"forty two"_qs;
        QTest::newRow("alternate pronunciation mark") << u"read(2)"_qs << u"read"_qs;
        // Recogniser markers must vanish whole: stripping just the brackets would leave "sil",
        // which looks like a spoken word. The next three rows ask the same of other markers.
        QTest::newRow("silence") << u"<sil>"_qs << QString();
        QTest::newRow("sentence start") << u"<s>"_qs << QString();
        QTest::newRow("noise") << u"[NOISE]"_qs << QString();
        QTest::newRow("breath") << u"++BREATH++"_qs << QString();
        QTest::newRow("punctuation only") << u"--"_qs << QString();
    }

    void normalizesHeardWords()
    {
        QFETCH(QString, word);
        QFETCH(QString, normalized);
        QCOMPARE(normalizedWord(word), normalized);
    }
};

// Only strings are handled here, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestScriptWords)
#include "test_script_words.moc"
