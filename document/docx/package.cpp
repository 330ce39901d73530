/*
 * Opens a zip held in memory and hands out its parts, inflated whole or slice by slice. open() has
 * to succeed first, since it fills the table of lower-cased names that charge() looks parts up in.
 * Both ways of reading go through charge(), which takes the declared size from one shared budget,
 * and then through PartInflater, which holds the part to that size. A part read twice is charged
 * twice.
 */
#include "document/docx/package.h"

#include "document/docx/read_errors.h"
#include "document/docx_reader.h"

#include <quazip/quazipfileinfo.h>

#include <QObject>

namespace docx {

namespace {

constexpr qint64 kReadChunk = 64 * 1024;

QString tooLarge()
{
    return QObject::tr("the document is too large when unpacked (more than %1 MB)")
        .arg(kDocxMaxUncompressedBytes / (1024 * 1024));
}

QString tooManyParts()
{
    return QObject::tr("the document has too many parts (more than %1)").arg(kDocxMaxEntries);
}

} // namespace

PartInflater::PartInflater(QuaZip *zip, const QString &part, qint64 declared)
    : m_file(zip)
    , m_part(part)
    , m_declared(declared)
{ }

bool PartInflater::next(QByteArray *slice, qint64 size, QString *error)
{
    slice->resize(size);
    const qint64 n = m_file.read(slice->data(), size);
    if (n < 0)
        return fail(error);
    slice->resize(n);
    m_total += n;
    // Checked before the slice is handed on: with 100 bytes declared, a first slice of 101 fails
    // here and read() appends none of it.
    if (m_total > m_declared)
        return fail(error);
    if (n == 0) {
        m_file.close();
        // A header that overstates is harmless: the budget was charged
        // the larger figure. The checksum is only known after a
        // complete read.
        if (m_file.getZipError() != UNZ_OK)
            return fail(error);
    }
    return true;
}

bool PartInflater::fail(QString *error)
{
    *error = damagedPart(m_part);
    return false;
}

Package::Package(const QByteArray &bytes)
    : m_zip(&m_buffer)
    , m_budget(kDocxMaxUncompressedBytes)
{
    // The data has to be set before open(), because QBuffer ignores setData() once it is open.
    m_buffer.setData(bytes);
}

QString Package::open()
{
    if (!m_buffer.open(QIODevice::ReadOnly) || !m_zip.open(QuaZip::mdUnzip))
        return notWordProcessing();
    if (m_zip.getEntriesCount() > kDocxMaxEntries)
        return tooManyParts();
    // The count above comes from the end record, which may lie; the
    // walk stops on its own count.
    int count = 0;
    for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile()) {
        if (++count > kDocxMaxEntries)
            return tooManyParts();
        QuaZipFileInfo64 info;
        if (!m_zip.getCurrentFileInfo(&info))
            return notWordProcessing();
        // Lookups use the lower-cased key, while the entry keeps the archive's own spelling for
        // the case-sensitive setCurrentFile() later. Of names differing only in case, the first
        // wins.
        const QString key = info.name.toLower();
        if (!m_entries.contains(key))
            m_entries.insert(key, Entry{info.name, info.uncompressedSize});
    }
    // The walk stops the same way after the last entry and on a broken directory; only the zip
    // error tells the two apart.
    if (m_zip.getZipError() != UNZ_OK)
        return notWordProcessing();
    return {};
}

Package::Status Package::read(const QString &part, QByteArray *out, QString *error)
{
    out->clear();
    const Entry *entry = nullptr;
    if (const Status status = charge(part, &entry, error); status != Status::Ok)
        return status;
    if (!m_zip.setCurrentFile(entry->name, QuaZip::csSensitive)) {
        *error = damagedPart(part);
        return Status::Failed;
    }
    PartInflater inflater(&m_zip, part, qint64(entry->size));
    if (!inflater.open()) {
        *error = damagedPart(part);
        return Status::Failed;
    }
    // Reserves 16 MiB at most, so a large declared size does not claim its memory at once; longer
    // parts grow as they are appended.
    out->reserve(qMin(qint64(entry->size), qint64(16 * 1024 * 1024)));
    QByteArray chunk;
    // The loop has to run until the empty slice, because that last call to next() is the one that
    // verifies the checksum.
    do {
        if (!inflater.next(&chunk, kReadChunk, error))
            return Status::Failed;
        out->append(chunk);
    } while (!chunk.isEmpty());
    return Status::Ok;
}

bool Package::readOptional(const QString &part, QByteArray *out, QString *error)
{
    if (part.isEmpty())
        return true;
    return read(part, out, error) != Status::Failed;
}

Package::Status Package::openStream(const QString &part, std::unique_ptr<Stream> *out, QString *error)
{
    const Entry *entry = nullptr;
    if (const Status status = charge(part, &entry, error); status != Status::Ok)
        return status;
    auto stream = std::make_unique<Stream>();
    stream->m_buffer.setData(m_buffer.data());
    if (!stream->m_buffer.open(QIODevice::ReadOnly) || !stream->m_zip.open(QuaZip::mdUnzip)
        || !stream->m_zip.setCurrentFile(entry->name, QuaZip::csSensitive)) {
        *error = damagedPart(part);
        return Status::Failed;
    }
    // The inflater keeps a pointer to the stream's own zip handle, so it is built in place, after
    // the current file has been chosen.
    stream->m_inflater.emplace(&stream->m_zip, part, qint64(entry->size));
    if (!stream->m_inflater->open()) {
        *error = damagedPart(part);
        return Status::Failed;
    }
    *out = std::move(stream);
    return Status::Ok;
}

// The declared size is charged up front, so a part that claims to be
// huge fails before anything is inflated.
Package::Status Package::charge(const QString &part, const Entry **entry, QString *error)
{
    const auto found = m_entries.constFind(part.toLower());
    if (found == m_entries.cend())
        return Status::Missing;
    // The budget only shrinks by sizes that passed this test, so it does not go below zero and the
    // cast to unsigned keeps its value.
    if (found->size > quint64(m_budget)) {
        *error = tooLarge();
        return Status::Failed;
    }
    // The charge stands even if the part later turns out to be damaged.
    m_budget -= qint64(found->size);
    *entry = &*found;
    return Status::Ok;
}

} // namespace docx
