/*
 * Finds the main part in two steps, the package's relationships first and then the part's own,
 * whose targets related() searches by type, with a conventional name to fall back on.
 */
#include "document/docx/main_part.h"

#include "document/docx/package.h"

#include <QObject>

namespace docx {

QString MainPart::related(QStringView typeSuffix, const QString &conventionalName) const
{
    const QString part = targetOfType(relationships, typeSuffix);
    return part.isEmpty() ? directory + conventionalName : part;
}

QString findMainPart(Package &package, MainPart *main)
{
    QString error;
    QByteArray data;
    if (!package.readOptional(QStringLiteral("_rels/.rels"), &data, &error))
        return error;
    main->name = targetOfType(parseRelationships(data, QString()), u"/officeDocument");
    // A relationship that names an absent part counts as none.
    if (main->name.isEmpty() || !package.contains(main->name))
        main->name = QStringLiteral("word/document.xml");
    if (!package.contains(main->name))
        return QObject::tr("not a word-processing document: it has no %1").arg(main->name);

    main->directory = directoryOf(main->name);
    // For word/document.xml the directory is "word/" and the relationships are in
    // word/_rels/document.xml.rels.
    const QString fileName = main->name.mid(main->directory.size());
    if (!package.readOptional(main->directory + QStringLiteral("_rels/") + fileName + QStringLiteral(".rels"), &data,
                              &error))
        return error;
    main->relationships = parseRelationships(data, main->directory);
    return {};
}

} // namespace docx
