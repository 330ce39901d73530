// Which part of a package holds the text: the one the package's own
// relationships name, nearly always word/document.xml, with the
// relationships through which it refers to styles, numbering and pictures.
#pragma once

#include "document/docx/relationships.h"

#include <QString>
#include <QStringView>

namespace docx {

class Package;

struct MainPart {
    QString name;
    QString directory; // its folder, with the final slash
    Relationships relationships;

    // The part it relates to by a type ending in typeSuffix, or else the
    // conventionally named one beside it.
    QString related(QStringView typeSuffix, const QString &conventionalName) const;
};

// An error, or nothing when the package has a main part.
QString findMainPart(Package &package, MainPart *main);

} // namespace docx
