/*
 * Turns a drop into a path, and the path into a picture, a document's bytes or a reason for
 * refusal. One opened file serves both attempts: the picture decoder gets it first, and when that
 * gives a null image, the extension picks the document type and the bytes are read, still
 * unparsed. readDroppedDocument() skips the picture attempt and goes by the extension alone.
 */
#include "document/dropped_files.h"

#include "document/picture_reader.h"
#include "document/read_stop.h"
#include "document/regular_file.h"
#include "platform/file_uri.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QObject>
#include <QUrl>

namespace {

std::optional<DocumentType> typeOfPath(const QByteArray &path)
{
    // The last suffix decides: "notes.old.docx" counts as "docx".
    return documentTypeForExtension(QFileInfo(QFile::decodeName(path)).suffix());
}

} // namespace

std::optional<QByteArray> droppedFilePath(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // constFirst() needs a list that is not empty.
    if (urls.isEmpty())
        return std::nullopt;
    return pathOfFileUrl(urls.constFirst());
}

std::optional<ReadResult> readDroppedDocument(const QByteArray &path)
{
    const std::optional<DocumentType> type = typeOfPath(path);
    if (!type)
        return std::nullopt;
    return readDocumentFile(path, *type);
}

DroppedFileRead readDroppedFile(const QByteArray &path, const ReadStop &stop)
{
    DroppedFileRead result;
    StoppableFile file(stop);
    result.problem = openRegularFile(path, file);
    if (!result.problem.isEmpty())
        return result;
    result.picture = readPicture(file);
    if (!result.picture.isNull())
        return result;
    result.type = typeOfPath(path);
    if (!result.type) {
        result.problem = QObject::tr("it is no picture, and %1").arg(notADocumentType());
        return result;
    }
    // The picture attempt may have moved the read position, and the document needs its bytes from
    // the first one.
    if (!file.seek(0)) {
        result.problem = QObject::tr("it could not be read: %1").arg(file.errorString());
        return result;
    }
    // A failed read clears the type again, so the empty bytes are not taken for a document.
    if (std::optional<QByteArray> bytes = readAtMost(file, kMaxDocumentBytes, &result.problem))
        result.bytes = std::move(*bytes);
    else
        result.type.reset();
    return result;
}

QString notTakenLine(const QByteArray &path, const QString &view, const QString &why)
{
    return QObject::tr("Did not take %1 into the %2: %3").arg(QFile::decodeName(path), view, why);
}

QString notADocumentType()
{
    return QObject::tr("its extension is none of the document types read (%1)").arg(acceptedExtensions());
}
