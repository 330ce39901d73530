// What a file drop hands to the views: the first dropped file, and reading
// it as a document when its extension is one of the accepted ones.
#pragma once

#include "document/read_result.h"

#include <QColor>
#include <QString>
#include <optional>

class QMimeData;

// The azure that a view shows while a file drag hovers over it.
inline const QColor kDropHighlightColor = QColor::fromRgbF(0.0f, 0.501960813999176f, 1.0f, 1.0f);

// The path of the first file reference the drag carries, if any.
std::optional<QString> droppedFilePath(const QMimeData *data);

// The file read by the document type of its extension; nothing when the
// extension is not accepted.
std::optional<ReadResult> readDroppedDocument(const QString &path);
