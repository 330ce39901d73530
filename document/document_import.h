// Which dropped files are read as documents, and how.
#pragma once

#include "document/read_result.h"

#include <QByteArray>
#include <QString>
#include <optional>

enum class DocumentType { PlainText, Rtf, Html, OfficeOpenXml };

// Documents larger than this are not read.
inline constexpr qint64 kMaxDocumentBytes = 256LL * 1024 * 1024;

// The type a file with this extension (without the dot; letter case as it
// stands) is read as, or nothing when the extension is not accepted. Only
// all-lower and all-upper spellings are accepted: "txt" and "TXT", not "Txt".
std::optional<DocumentType> documentTypeForExtension(const QString &extension);

ReadResult readDocumentBytes(const QByteArray &bytes, DocumentType type);
// path: the file system's bytes (QFile::encodeName). A file that is not a
// regular one, or larger than kMaxDocumentBytes, is refused; the error then
// says why without naming the file.
ReadResult readDocumentFile(const QByteArray &path, DocumentType type);

// The extensions accepted, for a message that names them: ".txt, .rtf, …".
QString acceptedExtensions();
