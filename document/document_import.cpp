/*
 * Maps a file extension to a document type and hands the bytes to that type's reader. One table
 * serves both the lookup and the list of extensions for messages, so the two stay in step. Reading
 * from a path ends in the same dispatch as reading from memory, and failures travel inside the
 * result.
 */
#include "document/document_import.h"

#include "document/docx_reader.h"
#include "document/html_reader.h"
#include "document/plain_text_reader.h"
#include "document/regular_file.h"
#include "document/rtf_reader.h"

#include <QFile>
#include <QObject>
#include <QStringList>
#include <array>
#include <utility>

namespace {

// An RTFD package is read as plain text, as a ".txt" file is.
constexpr std::array<std::pair<const char *, DocumentType>, 12> kAccepted{{
    {"txt", DocumentType::PlainText},
    {"TXT", DocumentType::PlainText},
    {"rtf", DocumentType::Rtf},
    {"RTF", DocumentType::Rtf},
    {"rtfd", DocumentType::PlainText},
    {"RTFD", DocumentType::PlainText},
    {"html", DocumentType::Html},
    {"HTML", DocumentType::Html},
    {"doc", DocumentType::OfficeOpenXml},
    {"DOC", DocumentType::OfficeOpenXml},
    {"docx", DocumentType::OfficeOpenXml},
    {"DOCX", DocumentType::OfficeOpenXml},
}};

} // namespace

std::optional<DocumentType> documentTypeForExtension(const QString &extension)
{
    for (const auto &[name, type] : kAccepted) {
        if (extension == QLatin1String(name))
            return type;
    }
    return std::nullopt;
}

ReadResult readDocumentBytes(const QByteArray &bytes, DocumentType type)
{
    // With no default label, a compiler can warn when a new type lacks its case; the return below
    // catches values outside the enumeration.
    switch (type) {
    case DocumentType::PlainText:
        return readPlainText(bytes);
    case DocumentType::Rtf:
        return readRtf(bytes);
    case DocumentType::Html:
        return readHtml(bytes);
    case DocumentType::OfficeOpenXml:
        return readOfficeOpenXml(bytes);
    }
    return ReadResult::failure(QObject::tr("unknown document type"));
}

ReadResult readDocumentFile(const QByteArray &path, DocumentType type)
{
    QFile file;
    // An empty string means the file was opened; other text is the reason for refusal.
    if (const QString why = openRegularFile(path, file); !why.isEmpty())
        return ReadResult::failure(why);
    QString why;
    const std::optional<QByteArray> bytes = readAtMost(file, kMaxDocumentBytes, &why);
    // Tests the optional, not the bytes, so an empty array still reaches the reader.
    if (!bytes)
        return ReadResult::failure(why);
    return readDocumentBytes(*bytes, type);
}

QString acceptedExtensions()
{
    QStringList names;
    for (const auto &[name, type] : kAccepted) {
        const QString extension = QLatin1Char('.') + QLatin1String(name);
        // Keeps one spelling of each pair: ".txt" equals its lower-case form, ".TXT" does not, so
        // twelve entries give six names in table order.
        if (extension == extension.toLower())
            names.append(extension);
    }
    return names.join(QLatin1String(", "));
}
