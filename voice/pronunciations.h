// A PocketSphinx pronunciation dictionary: one word a line, its phones
// after it ("hello HH AH L OW"), alternates numbered ("hello(2) HH EH L OW").
// Held as the file's bytes with an index sorted by word: a third of the
// memory that a string per line takes for the 130 000 words of US English.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class Pronunciations
{
public:
    // False with a reason when the file cannot be read or holds no word.
    bool read(const QString &path, QString *error);
    // The same from a dictionary's text, in UTF-8.
    void parse(const QByteArray &text);

    bool contains(const QString &word) const;
    // The word's lines as the dictionary has them, in its order.
    QStringList lines(const QString &word) const;
    qsizetype size() const { return m_words; }

private:
    struct Line {
        QByteArrayView word; // without its "(2)"
        QByteArrayView text;
    };
    std::pair<std::vector<Line>::const_iterator, std::vector<Line>::const_iterator> find(const QString &word) const;

    QByteArray m_text;
    std::vector<Line> m_lines; // by word; a word's lines in the file's order
    qsizetype m_words = 0;
};
