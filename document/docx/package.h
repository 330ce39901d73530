// The package: a zip read through QuaZip, every part read within one budget
// of unpacked bytes, checked against what its header declares and its
// checksum. Part names are case-insensitive, as in any package.
#pragma once

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace docx {

// Inflates one opened part a slice at a time, checking that no more comes
// out than its header declared and, at the end, its checksum.
class PartInflater
{
public:
    PartInflater(QuaZip *zip, const QString &part, qint64 declared);

    bool open() { return m_file.open(QIODevice::ReadOnly); }

    // The next slice into `slice`, empty at the end; false when the part
    // is damaged.
    bool next(QByteArray *slice, qint64 size, QString *error);

private:
    bool fail(QString *error);

    QuaZipFile m_file;
    QString m_part;
    qint64 m_declared = 0;
    qint64 m_total = 0;
};

class Package
{
public:
    enum class Status { Ok, Missing, Failed };

    // A part read slice by slice on an archive handle of its own, so that
    // other parts can be read meanwhile.
    class Stream
    {
    public:
        // The next slice, empty at the end; false when the part is damaged.
        bool next(QByteArray *slice, QString *error) { return m_inflater->next(slice, kStreamSlice, error); }

    private:
        friend class Package;
        static constexpr qint64 kStreamSlice = 256 * 1024;

        QBuffer m_buffer;
        QuaZip m_zip{&m_buffer};
        std::optional<PartInflater> m_inflater;
    };

    explicit Package(const QByteArray &bytes);

    // An error, or nothing when the archive's directory reads.
    QString open();

    bool contains(const QString &part) const { return m_entries.contains(part.toLower()); }

    Status read(const QString &part, QByteArray *out, QString *error);

    // A part that may be missing: a missing one reads as nothing, only a
    // damaged or oversized one fails.
    bool readOptional(const QString &part, QByteArray *out, QString *error);

    // The part, to be read with Stream::next().
    Status openStream(const QString &part, std::unique_ptr<Stream> *out, QString *error);

private:
    struct Entry {
        QString name;
        quint64 size = 0;
    };

    Status charge(const QString &part, const Entry **entry, QString *error);

    QBuffer m_buffer;
    QuaZip m_zip;
    QHash<QString, Entry> m_entries;
    qint64 m_budget;
};

} // namespace docx
