// Scripts of any length for the benchmarks: the same sentences over and
// over, each pair ending in `end` (a space keeps one paragraph, a line feed
// starts a new one).
#pragma once

#include <QString>

inline QString benchScript(qsizetype length, QChar end = u' ')
{
    const QString words =
        QStringLiteral("Good evening and welcome. Tonight we look at how a teleprompter keeps a speaker's eyes on "
                       "the lens, line after line, while the words roll by at an even pace.")
        + end;
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += words;
    text.truncate(length);
    return text;
}
