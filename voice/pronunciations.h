// A PocketSphinx pronunciation dictionary: one word a line, its phones
// after it ("hello HH AH L OW"), alternates numbered ("hello(2) HH EH L OW").
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class Pronunciations
{
public:
    // False with a reason when the file cannot be read or holds no word.
    bool read(const QString &path, QString *error);
    // The same from a dictionary's text.
    void parse(QStringView text);

    bool contains(const QString &word) const { return m_lines.contains(word); }
    // The word's lines as the dictionary has them, the first pronunciation first.
    QStringList lines(const QString &word) const { return m_lines.value(word); }
    qsizetype size() const { return m_lines.size(); }

private:
    QHash<QString, QStringList> m_lines;
};
