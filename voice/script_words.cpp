// Script words in a recogniser's spelling. Unicode does the case, accents
// and compatibility forms (NFKD turns "…" into dots and full-width digits
// into ASCII ones); one expression finds the speakable pieces of a word,
// and what lies between them is punctuation.
#include "voice/script_words.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace {

const std::array<const char *, 20> kOnes{
    "zero", "one",    "two",    "three",    "four",     "five",    "six",     "seven",     "eight",    "nine",
    "ten",  "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit. Entries 0 and 1 are not looked up, since numbers under 20 are read
// from kOnes.
const std::array<const char *, 10> kTens{"",      "",      "twenty",  "thirty", "forty",
                                         "fifty", "sixty", "seventy", "eighty", "ninety"};

// Longer digit runs than this are read digit by digit, as for a serial number.
constexpr int kLongestCardinal = 15;

// Takes 0 to 999; from 2000 on, n / 100 would run past kOnes. 342 gives "three hundred forty two",
// without an "and", and a plain 0 gives "zero".
void appendBelowThousand(QStringList &words, int n)
{
    if (n >= 100) {
        words << QLatin1String(kOnes[n / 100]) << QStringLiteral("hundred");
        n %= 100;
        // A round hundred ends here, or 300 would read "three hundred zero".
        if (n == 0)
            return;
    }
    if (n < 20) {
        words << QLatin1String(kOnes[n]);
        return;
    }
    words << QLatin1String(kTens[n / 10]);
    if (n % 10 != 0)
        words << QLatin1String(kOnes[n % 10]);
}

// Peels off the scales from the largest down: 1250 / 1000 = 1 gives "one thousand" and leaves 250
// for "two hundred fifty". n must stay below 10^15 so that no quotient exceeds 999; integerWords
// sends longer runs to digitByDigit instead.
QStringList cardinal(quint64 n)
{
    QStringList words;
    if (n == 0)
        return {QStringLiteral("zero")};
    struct Scale {
        quint64 value;
        const char *name;
    };
    static constexpr std::array<Scale, 4> scales{
        {{1'000'000'000'000, "trillion"}, {1'000'000'000, "billion"}, {1'000'000, "million"}, {1'000, "thousand"}}};
    for (const Scale &scale : scales) {
        if (n >= scale.value) {
            appendBelowThousand(words, int(n / scale.value));
            words << QLatin1String(scale.name);
            n %= scale.value;
        }
    }
    if (n > 0)
        appendBelowThousand(words, int(n));
    return words;
}

QStringList digitByDigit(QStringView digits)
{
    QStringList words;
    for (QChar digit : digits)
        words << QLatin1String(kOnes[digit.digitValue()]);
    return words;
}

// The second pair of digits of a year or the minutes of a time: "oh five"
// below ten, the word for a round number (hundred, o'clock) at zero.
void appendPair(QStringList &words, int pair, const QString &round)
{
    if (pair == 0)
        words << round;
    else if (pair < 10)
        words << QStringLiteral("oh") << QLatin1String(kOnes[pair]);
    else
        appendBelowThousand(words, pair);
}

// "1999" -> nineteen ninety nine, "1900" -> nineteen hundred, "1905" ->
// nineteen oh five, "2007" -> two thousand seven, "2024" -> twenty twenty four.
QStringList year(int n)
{
    // Split into pairs, 2007 would come out as "twenty oh seven" and 2000 as "twenty hundred".
    if (n >= 2000 && n < 2010)
        return cardinal(quint64(n));
    QStringList words = cardinal(quint64(n / 100));
    appendPair(words, n % 100, QStringLiteral("hundred"));
    return words;
}

// Gets only the last word of a number: 21 is "twenty one", and its "one" becomes "first". Words
// outside the table and without a final y just take "th".
QString ordinal(const QString &word)
{
    static const QHash<QString, QString> irregular{
        {QStringLiteral("one"), QStringLiteral("first")},     {QStringLiteral("two"), QStringLiteral("second")},
        {QStringLiteral("three"), QStringLiteral("third")},   {QStringLiteral("five"), QStringLiteral("fifth")},
        {QStringLiteral("eight"), QStringLiteral("eighth")},  {QStringLiteral("nine"), QStringLiteral("ninth")},
        {QStringLiteral("twelve"), QStringLiteral("twelfth")}};
    if (const auto it = irregular.constFind(word); it != irregular.constEnd())
        return *it;
    if (word.endsWith(QLatin1Char('y')))
        return word.chopped(1) + QStringLiteral("ieth");
    return word + QStringLiteral("th");
}

// Also given the last word only: the 1990s end in "ninety", which becomes "nineties"; "six"
// becomes "sixes".
QString plural(const QString &word)
{
    if (word.endsWith(QLatin1Char('y')))
        return word.chopped(1) + QStringLiteral("ies");
    if (word.endsWith(QLatin1Char('x')))
        return word + QStringLiteral("es");
    return word + QLatin1Char('s');
}

QStringList integerWords(QStringView digits, bool grouped)
{
    QString plain = digits.toString();
    plain.remove(QLatin1Char(','));
    // Ungrouped digits with a leading zero are read singly, so "007" is "zero zero seven", while a
    // lone "0" stays a cardinal. The length limit also keeps cardinal() within its trillions.
    if (plain.size() > kLongestCardinal || (!grouped && plain.size() > 1 && plain.startsWith(QLatin1Char('0'))))
        return digitByDigit(plain);
    return cardinal(plain.toULongLong());
}

QStringList timeWords(QStringView hours, QStringView minutes)
{
    const int h = hours.toInt();
    const int m = minutes.toInt();
    QStringList words = cardinal(quint64(h));
    // Outside the clock's range both halves are read as plain numbers: "45:10" is "forty five
    // ten". Within it, appendPair makes 9:05 "nine oh five" and 10:00 "ten o'clock".
    if (h > 23 || m > 59)
        return words + cardinal(quint64(m));
    appendPair(words, m, QStringLiteral("o'clock"));
    return words;
}

// Depends on the group numbers of the expression in spokenParts: a group added or moved there
// shifts the ones read here.
QStringList numberWords(const QRegularExpressionMatch &match)
{
    const QStringView integer = match.capturedView(3);
    const QStringView fraction = match.capturedView(4);
    const QStringView suffix = match.capturedView(5);
    const bool percent = !match.capturedView(6).isEmpty();
    const bool grouped = integer.contains(QLatin1Char(','));

    QStringList words;
    // Four bare digits from 1100 to 2099 pass for a year, so "1250" is "twelve fifty" but "1,250"
    // is "one thousand two hundred fifty". Of the suffixes only "s" keeps the year reading.
    const bool asYear = !grouped && fraction.isEmpty() && !percent && integer.size() == 4
                        && (suffix.isEmpty() || suffix == u"s") && integer.toInt() >= 1100 && integer.toInt() < 2100;
    if (asYear)
        words = year(integer.toInt());
    else
        words = integerWords(integer, grouped);
    if (!fraction.isEmpty())
        words << QStringLiteral("point") << digitByDigit(fraction);
    // The suffix alters the last word, so it has to be handled before "percent" is added.
    if (suffix == u"s")
        words.last() = plural(words.last());
    else if (!suffix.isEmpty())
        words.last() = ordinal(words.last());
    if (percent)
        words << QStringLiteral("percent");
    return words;
}

// Curly and typewriter forms of the apostrophe, all read as one.
QString straightApostrophes(QStringView word)
{
    QString text = word.toString();
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u == u'\u2019' || u == u'\u2018' || u == u'\u02BC' || u == u'\u2032' || u == u'`')
            c = QLatin1Char('\'');
    }
    return text;
}

QString withoutMarks(const QString &text)
{
    QString bare;
    bare.reserve(text.size());
    for (QChar c : text) {
        if (!c.isMark())
            bare += c;
    }
    return bare;
}

QStringList spokenParts(QStringView word)
{
    // Order matters: a time is tried before a number, or "10:30" would split at the colon. A comma
    // joins digits only before exactly three more, so "1,2345" is two numbers. A suffix counts
    // only where no letter follows: "21street" gives 21 and "street".
    static const QRegularExpression pieces(
        QStringLiteral(R"(([0-9]{1,2}):([0-9]{2})(?![0-9]))"
                       R"(|([0-9]+(?:,[0-9]{3}(?![0-9]))*)(?:\.([0-9]+))?(?:(st|nd|rd|th|s)(?!\p{L}))?(%?))"
                       R"(|(&))"
                       R"(|(%))"
                       R"(|([\p{L}']+))"));
    // All folding comes before matching, because the expression knows only ASCII digits, the
    // straight apostrophe and lower-case suffixes.
    const QString folded =
        withoutMarks(straightApostrophes(word).normalized(QString::NormalizationForm_KD)).toCaseFolded();
    QStringList parts;
    for (const QRegularExpressionMatch &match : pieces.globalMatch(folded)) {
        if (match.hasCaptured(1)) {
            parts << timeWords(match.capturedView(1), match.capturedView(2));
        } else if (match.hasCaptured(3)) {
            parts << numberWords(match);
        } else if (match.hasCaptured(7)) {
            parts << QStringLiteral("and");
        } else if (match.hasCaptured(8)) {
            parts << QStringLiteral("percent");
        } else {
            // Apostrophes at the ends are taken for quotation marks: "'hello'" becomes "hello"
            // while "don't" is untouched, and a piece made of nothing else gives no part.
            QStringView letters = match.capturedView(9);
            while (letters.startsWith(QLatin1Char('\'')))
                letters = letters.sliced(1);
            while (letters.endsWith(QLatin1Char('\'')))
                letters.chop(1);
            if (!letters.isEmpty())
                parts << letters.toString();
        }
    }
    return parts;
}

} // namespace

ScriptWords scriptWords(QStringView script)
{
    ScriptWords words;
    qsizetype start = -1;
    // The count goes up once per word, outside the loop over its parts. In "I – 42" the dash uses
    // up index 1 without a token, and "forty" and "two" both get 2.
    const auto endWord = [&](qsizetype end) {
        for (QString &part : spokenParts(script.sliced(start, end - start)))
            words.tokens.append(SpokenToken{std::move(part), words.wordCount});
        ++words.wordCount;
        start = -1;
    };
    for (qsizetype i = 0; i < script.size(); ++i) {
        if (script[i].isSpace()) {
            if (start >= 0)
                endWord(i);
        } else if (start < 0) {
            start = i;
        }
    }
    if (start >= 0)
        endWord(script.size());
    return words;
}

QString normalizedWord(QStringView word)
{
    static const QRegularExpression filler(QStringLiteral(R"(^(<.*>|\[.*\]|\+\+.*\+\+)$)"));
    static const QRegularExpression alternate(QStringLiteral(R"(\([0-9]+\)$)"));
    const QString trimmed = word.trimmed().toString();
    // Tested on the whole word first, as spokenParts would turn "<sil>" into "sil".
    if (filler.match(trimmed).hasMatch())
        return {};
    QString plain = trimmed;
    // Left in, the "(2)" of "read(2)" would be spoken as "two".
    plain.remove(alternate);
    return spokenParts(plain).join(QLatin1Char(' '));
}

QStringList ScriptWords::texts() const
{
    QStringList texts;
    texts.reserve(tokens.size());
    for (const SpokenToken &token : tokens)
        texts << token.text;
    return texts;
}
