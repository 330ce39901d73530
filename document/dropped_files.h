// What a file drop hands to the views: the first dropped file, read as a
// picture or as a document when its extension is one of the accepted ones.
#pragma once

#include "document/document_import.h"
#include "document/read_result.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QString>
#include <optional>

class QMimeData;
class ReadStop;

// The azure that a view shows while a file drag hovers over it.
inline const QColor kDropHighlightColor = QColor::fromRgbF(0.0f, 0.501960813999176f, 1.0f, 1.0f);

// The path of the first file reference the drag carries, if any, as the
// file system's bytes (the name need not be UTF-8).
std::optional<QByteArray> droppedFilePath(const QMimeData *data);

// The file read by the document type of its extension; nothing when the
// extension is not accepted.
std::optional<ReadResult> readDroppedDocument(const QByteArray &path);

// What a file dropped on the document gives: a picture to append, or the
// bytes of a document to read, or why neither.
struct DroppedFileRead {
    QImage picture;
    std::optional<DocumentType> type; // with `bytes`: a document
    QByteArray bytes;
    QString problem;
};
Q_DECLARE_METATYPE(DroppedFileRead)

// The picture test comes first, whatever the extension. Reads at most as
// much as a document may hold, and gives up when `stop` says so. Safe on
// any thread.
DroppedFileRead readDroppedFile(const QByteArray &path, const ReadStop &stop);

// The log's line for a file that `view` ("document", "teleprompter") did not take.
QString notTakenLine(const QByteArray &path, const QString &view, const QString &why);
// Why a file with none of the accepted extensions is not read as a document.
QString notADocumentType();
