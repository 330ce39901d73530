#include "voice/pronunciations.h"

#include <QFile>

namespace {

// "word(2)" is the second pronunciation of "word".
QStringView baseWord(QStringView entry)
{
    if (entry.endsWith(u')')) {
        const qsizetype open = entry.lastIndexOf(u'(');
        if (open > 0)
            return entry.left(open);
    }
    return entry;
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
    parse(QString::fromUtf8(file.readAll()));
    if (m_lines.isEmpty()) {
        if (error)
            *error = QStringLiteral("the pronunciation dictionary %1 holds no word").arg(path);
        return false;
    }
    return true;
}

void Pronunciations::parse(QStringView text)
{
    m_lines.clear();
    for (QStringView line : text.tokenize(u'\n')) {
        line = line.trimmed();
        qsizetype space = 0;
        while (space < line.size() && !line.at(space).isSpace())
            ++space;
        // Comment lines (";;;") and words without phones are no pronunciations.
        if (space == 0 || space == line.size() || line.startsWith(u';'))
            continue;
        m_lines[baseWord(line.left(space)).toString()].append(line.toString());
    }
}
