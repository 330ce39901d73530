// The relationships of one part (its _rels/NAME.rels): id → target, a part
// of the package or, when external, a URL.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

namespace docx {

struct Relationship {
    QString type;
    QString target; // a part name, or a URL when external
    bool external = false;
};

using Relationships = QHash<QString, Relationship>;

// The folder of a part, with its final slash; empty at the top.
QString directoryOf(const QString &part);

// A target relative to the part's folder, as a part name; empty when it
// points outside the package.
QString resolvePart(const QString &baseDirectory, QStringView target);

Relationships parseRelationships(const QByteArray &bytes, const QString &baseDirectory);

// The first part inside the package whose relationship type ends so.
QString targetOfType(const Relationships &relationships, QStringView typeSuffix);

} // namespace docx
