/*
 * Turns a relationships part into a table from id to target, resolving targets inside the package
 * against a base folder. External targets are kept as written. An internal target that leads
 * outside the package stays in the table with an empty name, which targetOfType() passes over.
 */
#include "document/docx/relationships.h"

#include "document/docx/word_xml.h"

#include <QDir>
#include <QUrl>

namespace docx {

QString directoryOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString resolvePart(const QString &baseDirectory, QStringView target)
{
    QString path = QUrl::fromPercentEncoding(target.toUtf8());
    const qsizetype hash = path.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        path.truncate(hash);
    // A leading slash counts from the package's top. With base "word/", "../media/a.png" becomes
    // "media/a.png", while "../../a.png" cleans to "../a.png" and is refused below.
    path = path.startsWith(QLatin1Char('/')) ? path.mid(1) : baseDirectory + path;
    path = QDir::cleanPath(path);
    if (path.isEmpty() || path == QLatin1String(".") || path.startsWith(QLatin1String("../"))
        || path == QLatin1String("..") || path.startsWith(QLatin1Char('/')))
        return {};
    return path;
}

Relationships parseRelationships(const QByteArray &bytes, const QString &baseDirectory)
{
    Relationships relationships;
    PartReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != XmlPullReader::StartElement || xml.name() != u"Relationship")
            continue;
        const XmlPullReader::Attributes attributes = xml.attributes();
        Relationship r;
        r.type = attribute(attributes, u"Type").toString();
        r.external = attribute(attributes, u"TargetMode") == u"External";
        const QStringView target = attribute(attributes, u"Target");
        r.target = r.external ? target.toString() : resolvePart(baseDirectory, target);
        const QString id = attribute(attributes, u"Id").toString();
        // Entries without an id are dropped, and the first of a repeated id is kept.
        if (!id.isEmpty() && !relationships.contains(id))
            relationships.insert(id, r);
    }
    return relationships;
}

QString targetOfType(const Relationships &relationships, QStringView typeSuffix)
{
    for (const Relationship &r : relationships) {
        if (!r.external && r.type.endsWith(typeSuffix) && !r.target.isEmpty())
            return r.target;
    }
    return {};
}

} // namespace docx
