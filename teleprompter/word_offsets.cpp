/*
 * Finds word starts as character indexes, then turns them into x positions by summing the advances
 * of the pieces between them.
 */
#include "teleprompter/word_offsets.h"

#include <QFontMetricsF>

QList<qsizetype> wordStarts(QStringView text)
{
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isSpace() && (i == 0 || text.at(i - 1).isSpace()))
            starts.append(i);
    }
    return starts;
}

QList<double> wordOffsets(QStringView text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    QList<double> offsets;
    double x = 0;
    qsizetype measured = 0; // the text up to here is counted in x
    for (const qsizetype start : wordStarts(text)) {
        // Each piece includes its trailing spaces: for "ab  cd" the first is empty, the second "ab
        // ".
        x += metrics.horizontalAdvance(text.mid(measured, start - measured).toString());
        measured = start;
        offsets.append(x);
    }
    return offsets;
}
