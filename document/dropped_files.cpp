/*
 * Takes the local path out of a drop and reads the file there by its extension, giving nothing
 * where either step does not apply.
 */
#include "document/dropped_files.h"

#include "document/document_import.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

std::optional<QString> droppedFilePath(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // Later URLs are not tried when the first is not local.
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return std::nullopt;
    const QString path = urls.constFirst().toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<ReadResult> readDroppedDocument(const QString &path)
{
    const std::optional<DocumentType> type = documentTypeForExtension(QFileInfo(path).suffix());
    if (!type)
        return std::nullopt;
    return readDocumentFile(path, *type);
}
