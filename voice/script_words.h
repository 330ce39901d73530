// The script as a US English recogniser writes what it hears: lower-case
// words without punctuation, numbers spelt out, each word tied back to the
// script word it comes from.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

struct SpokenToken {
    QString text; // lower case, as a US English recogniser writes words: "forty", "don't"
    int word;     // the script word it comes from: the script split at white space, 0-based
};

struct ScriptWords {
    int wordCount = 0;         // the script's words split at white space
    QList<SpokenToken> tokens; // in reading order

    // The tokens' texts, as the recogniser's language model takes them.
    QStringList texts() const;
};

// Case is folded, accents and quotes go, curly apostrophes become straight
// ones and stay inside words ("don't"); dashes, slashes and ellipses part a
// word; numbers are read as cardinals ("1,250"), ordinals ("21st"),
// decimals ("3.5"), percentages ("50%"), years ("1999", "1990s") and times
// ("10:30"); "&" reads "and". A word with nothing speakable in it gives no
// token but still counts.
ScriptWords scriptWords(QStringView script);

// A recognised or written word in the tokens' form ("Hello," -> "hello"),
// its parts joined by one space where it reads as several ("42" -> "forty
// two"); empty when nothing speakable is left, as for a recogniser's filler
// marks ("<sil>", "[NOISE]", "++BREATH++"). An alternate pronunciation's
// mark is dropped ("read(2)" -> "read").
QString normalizedWord(QStringView word);
