/*
 * Loads a pronunciation dictionary and looks words up in it by binary search. parse() keeps the
 * text in m_text and fills m_lines with views into it, sorted by word, so both have to be replaced
 * together. The lookups go through find(), which relies on that order. They compare bytes, so a
 * word has to be spelled and cased as in the dictionary.
 */
#include "voice/pronunciations.h"

#include <QFile>

#include <algorithm>

namespace {

// "word(2)" is the second pronunciation of "word".
QByteArrayView baseWord(QByteArrayView entry)
{
    // "read(2)" gives "read". An entry that starts with its last bracket stays whole, as nothing
    // would be left of it.
    if (entry.endsWith(')')) {
        const qsizetype open = entry.lastIndexOf('(');
        if (open > 0)
            return entry.first(open);
    }
    return entry;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

} // namespace

bool Pronunciations::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read the pronunciation dictionary %1: %2").arg(path, file.errorString());
        return false;
    }
    // Replaces the earlier contents even if no word is found; a file that cannot be opened leaves
    // them alone.
    parse(file.readAll());
    if (m_lines.empty()) {
        if (error)
            *error = QStringLiteral("the pronunciation dictionary %1 holds no word").arg(path);
        return false;
    }
    return true;
}

void Pronunciations::parse(const QByteArray &text)
{
    m_text = text;
    m_lines.clear();
    m_words = 0;
    const QByteArrayView all(m_text);
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        // The last line may lack its newline.
        if (end < 0)
            end = all.size();
        const QByteArrayView line = trimmed(all.sliced(start, end - start));
        start = end + 1;
        qsizetype space = 0;
        while (space < line.size() && !isSpace(line.at(space)))
            ++space;
        // Comment lines (";;;") and words without phones are no pronunciations.
        if (space == 0 || space == line.size() || line.startsWith(';'))
            continue;
        m_lines.push_back({baseWord(line.first(space)), line});
    }
    // Stable, so that the pronunciations of one word keep the order of the file.
    std::stable_sort(m_lines.begin(), m_lines.end(), [](const Line &a, const Line &b) { return a.word < b.word; });
    for (size_t i = 0; i < m_lines.size(); ++i) {
        // Equal words are neighbours after the sort, so each is counted once.
        if (i == 0 || m_lines[i].word != m_lines[i - 1].word)
            ++m_words;
    }
}

std::pair<std::vector<Pronunciations::Line>::const_iterator, std::vector<Pronunciations::Line>::const_iterator>
Pronunciations::find(const QString &word) const
{
    const QByteArray key = word.toUtf8();
    // The key's bytes need to last only for the search: the iterators point into m_lines.
    return std::equal_range(m_lines.cbegin(), m_lines.cend(), Line{QByteArrayView(key), {}},
                            [](const Line &a, const Line &b) { return a.word < b.word; });
}

bool Pronunciations::contains(const QString &word) const
{
    const auto [first, last] = find(word);
    return first != last;
}

QStringList Pronunciations::lines(const QString &word) const
{
    QStringList found;
    const auto [first, last] = find(word);
    for (auto it = first; it != last; ++it)
        found.append(QString::fromUtf8(it->text));
    return found;
}
