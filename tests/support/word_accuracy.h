// How well recognised words follow what was said: the script's words as the
// recogniser spells them, and word accuracy, 1 - word edits / words said.
#pragma once

#include "voice/script_words.h"

#include <QStringList>

#include <algorithm>
#include <vector>

inline QStringList spokenWords(const QString &text)
{
    return scriptWords(text).texts();
}

// Substitutions, deletions and insertions between what was said and what was heard.
inline qsizetype wordEdits(const QStringList &said, const QStringList &heard)
{
    std::vector<qsizetype> row(size_t(heard.size() + 1));
    for (qsizetype j = 0; j <= heard.size(); ++j)
        row[size_t(j)] = j;
    for (qsizetype i = 1; i <= said.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            row[size_t(j)] =
                std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (said.at(i - 1) == heard.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[size_t(heard.size())];
}

inline double wordAccuracy(const QStringList &said, const QStringList &heard)
{
    return said.isEmpty() ? 0.0 : 1.0 - double(wordEdits(said, heard)) / double(said.size());
}
