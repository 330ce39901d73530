// Where the words of a line (the text split at white space) begin: as
// characters, and as x in a font.
#pragma once

#include <QFont>
#include <QList>
#include <QStringView>

QList<qsizetype> wordStarts(QStringView text);
// Word by word, so a long line costs one pass; kerning across a word's
// first letter is left out, well under a letter's width.
QList<double> wordOffsets(QStringView text, const QFont &font);
