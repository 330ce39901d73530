/*
 * Keeps the list of takes still to be compacted in a small text file, and runs the compactions
 * that take entries off it. Nothing is cached: each query reads the file again, and each edit goes
 * through change(), which reads the entries, lets a lambda alter them and writes them back if they
 * differ. A process-wide lock covers one such step at a time, not the compaction between two of
 * them. Both compaction functions therefore work in separate steps: count the attempt on disk,
 * compact, then settle the entry by the outcome.
 */
#include "capture/take_journal.h"

#include "capture/capture_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <functional>
#include <mutex>

// One line a take, after a header line:
//   ATTEMPTS PERCENT-ENCODED-PATH CHECKSUM
// the checksum (CRC-16 of what precedes it) tells a garbled line from a take.

namespace {

// Compared whole when the journal is read: a file with any other first line yields no takes, so
// changing this text gives up the entries already on disk.
constexpr char kHeader[] = "vellicue takes in progress 1";
// Far beyond any real journal: a bigger file is read no further.
constexpr qint64 kMaxJournalBytes = 4 * 1024 * 1024;

// Read, change, write: one change at a time in the process (the main thread
// adds, workers remove).
std::mutex journalLock;

// Lower-case hexadecimal without leading zeros, so 0x00ab is written "ab". Reading compares this
// text and not the number, so both sides must use this function.
QByteArray checksumOf(const QByteArray &text)
{
    return QByteArray::number(qChecksum(text), 16);
}

QByteArray lineOf(const TakeJournal::Entry &entry)
{
    // Percent-encoding leaves no space or newline in the path, which lets spaces part the fields
    // and newlines the entries. One attempt at "/home/a b.mov" gives "1 /home/a%20b.mov", followed
    // by a space and the checksum.
    const QByteArray text =
        QByteArray::number(entry.attempts) + ' ' + QFile::encodeName(entry.take).toPercentEncoding("/");
    return text + ' ' + checksumOf(text) + '\n';
}

QList<TakeJournal::Entry> readEntries(const QString &file)
{
    QFile journal(file);
    if (!journal.open(QIODevice::ReadOnly))
        return {}; // none yet
    const QByteArray contents = journal.read(kMaxJournalBytes);
    if (contents.isEmpty()) {
        // Every change writes the whole journal beside it first: an empty one
        // was not written by this program.
        qCWarning(lcCapture, "the journal of takes in progress %s is empty; the takes it held are not compacted",
                  qUtf8Printable(file));
        return {};
    }
    const QList<QByteArray> lines = contents.split('\n');
    if (lines.value(0) != kHeader) {
        qCWarning(lcCapture, "the journal of takes in progress %s is damaged; its takes are not compacted",
                  qUtf8Printable(file));
        return {};
    }
    QList<TakeJournal::Entry> entries;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // The newline that ends the last entry makes split() yield one empty piece after it; that
        // is no damage.
        if (line.isEmpty())
            continue;
        // The checksum follows the last space and the path the first. Either position may be -1 on
        // a garbled line; the fields are cut all the same, and the condition below rejects the
        // line before the entry is used.
        const qsizetype checksumAt = line.lastIndexOf(' ');
        const QByteArray text = line.left(checksumAt);
        const qsizetype pathAt = text.indexOf(' ');
        bool counted = false;
        TakeJournal::Entry entry;
        entry.attempts = text.left(pathAt).toInt(&counted);
        entry.take = QFile::decodeName(QByteArray::fromPercentEncoding(text.mid(pathAt + 1)));
        if (checksumAt < 0 || pathAt < 0 || line.mid(checksumAt + 1) != checksumOf(text) || !counted
            || entry.attempts < 0 || !QDir::isAbsolutePath(entry.take)) {
            qCWarning(lcCapture, "line %lld of the journal of takes in progress %s is damaged; left out",
                      static_cast<long long>(i + 1), qUtf8Printable(file));
            continue;
        }
        entries.append(entry);
    }
    return entries;
}

bool writeEntries(const QString &file, const QList<TakeJournal::Entry> &entries)
{
    const QString folder = QFileInfo(file).absolutePath();
    // No entries means no file, not a file with only a header. A missing journal reads as an empty
    // list without a warning, whereas an empty file is logged as damage.
    if (entries.isEmpty()) {
        if (QFile::exists(file) && !QFile::remove(file)) {
            qCWarning(lcCapture, "cannot clear the journal of takes in progress %s", qUtf8Printable(file));
            return false;
        }
        syncToDisk(folder);
        return true;
    }
    // The result needs no check: if the folder cannot be made, opening the new journal in it fails
    // and gives the reason.
    QDir().mkpath(folder);
    QByteArray contents = QByteArray(kHeader) + '\n';
    for (const TakeJournal::Entry &entry : entries)
        contents += lineOf(entry);
    // QSaveFile writes a new file, flushes it to disk and renames it over the
    // old one. Unbuffered, so that a write that fails (a full disk) fails
    // here: a buffered one fails in the flush at the commit, which renames
    // the empty file over the journal all the same.
    QSaveFile journal(file);
    QString error;
    // The chain stops at the first step that fails. A non-empty error text is the only sign of
    // failure afterwards, so a step added here must set one.
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        error = journal.errorString();
    else if (journal.write(contents) != contents.size())
        error = qt_error_string(errno);
    else if (!journal.commit())
        error = journal.errorString();
    if (!error.isEmpty()) {
        journal.cancelWriting();
        qCWarning(lcCapture, "cannot write the journal of takes in progress %s (%s); it stays as it was",
                  qUtf8Printable(file), qUtf8Printable(error));
        return false;
    }
    syncToDisk(folder); // the rename itself
    return true;
}

// Entries are matched by comparing path strings, so each path from a caller passes through here
// first. Symbolic links are not resolved, which also makes it work for a movie that no longer
// exists.
QString absoluteTake(const QString &take)
{
    return QFileInfo(take).absoluteFilePath();
}

// The lock spans reading and writing, so that two threads cannot both start from the same list and
// lose one change. The callback runs under it and must not call a TakeJournal method that reads or
// changes the journal: the mutex is not recursive.
bool change(const QString &file, const std::function<void(QList<TakeJournal::Entry> &)> &how)
{
    std::lock_guard guard(journalLock);
    const QList<TakeJournal::Entry> before = readEntries(file);
    QList<TakeJournal::Entry> after = before;
    how(after);
    // An edit without effect, such as removing a take that is not listed, succeeds without
    // touching the disk. The sizes are compared first because std::equal reads as many elements
    // from the second list as the first has.
    if (after.size() == before.size()
        && std::equal(after.begin(), after.end(), before.begin(),
                      [](const auto &a, const auto &b) { return a.take == b.take && a.attempts == b.attempts; }))
        return true;
    return writeEntries(file, after);
}

} // namespace

TakeJournal::TakeJournal(QString file)
    : m_file(std::move(file))
{ }

// Returns a snapshot, so a caller can remove entries from the journal while looping over it, as
// compactPendingTakes() does.
QList<TakeJournal::Entry> TakeJournal::entries() const
{
    std::lock_guard guard(journalLock);
    return readEntries(m_file);
}

QStringList TakeJournal::takes() const
{
    QStringList takes;
    for (const Entry &entry : entries())
        takes.append(entry.take);
    return takes;
}

bool TakeJournal::add(const QString &take) const
{
    return change(m_file, [take = absoluteTake(take)](QList<Entry> &entries) {
        // A take recorded again over an earlier one starts afresh.
        entries.removeIf([&take](const Entry &entry) { return entry.take == take; });
        entries.append({take, 0});
    });
}

bool TakeJournal::remove(const QString &take) const
{
    return change(m_file, [take = absoluteTake(take)](QList<Entry> &entries) {
        entries.removeIf([&take](const Entry &entry) { return entry.take == take; });
    });
}

bool TakeJournal::move(const QString &from, const QString &to) const
{
    return change(m_file, [from = absoluteTake(from), to = absoluteTake(to)](QList<Entry> &entries) {
        // The entry of a movie overwritten at the destination goes first; after the loop this test
        // would match the moved entry as well. The moved one keeps its place and its attempts.
        entries.removeIf([&to](const Entry &entry) { return entry.take == to; });
        for (Entry &entry : entries) {
            if (entry.take == from)
                entry.take = to;
        }
    });
}

bool TakeJournal::countAttempt(const QString &take, int by) const
{
    // A take that is not listed is not added. The count stops at 0, since readEntries() rejects a
    // line with a negative one as damaged.
    return change(m_file, [take = absoluteTake(take), by](QList<Entry> &entries) {
        for (Entry &entry : entries) {
            if (entry.take == take)
                entry.attempts = qMax(0, entry.attempts + by);
        }
    });
}

CompactionResult compactFinishedTake(const QString &take, const TakeJournal &journal)
{
    // The count reaches the disk before the work begins, so being killed leaves it raised. From 0
    // it becomes 1; a kill during the next launch's try leaves 2, and the launch after that gives
    // the take up.
    journal.countAttempt(take);
    const CompactionResult result = compactMovie(take);
    switch (result.outcome) {
    case CompactionResult::Outcome::Compacted:
    case CompactionResult::Outcome::AlreadyCompact:
        journal.remove(take);
        break;
    case CompactionResult::Outcome::NoRoom:
        journal.countAttempt(take, -1); // nothing was begun
        qCInfo(lcCapture, "%s waits for room to be compacted: %s", qUtf8Printable(take), qUtf8Printable(result.error));
        break;
    // A failed movie that still exists keeps its entry and its raised count, so the next launch
    // tries it again.
    case CompactionResult::Outcome::Failed:
        if (!QFileInfo::exists(take))
            journal.remove(take);
        else
            qCWarning(lcCapture, "%s is kept as it is: %s", qUtf8Printable(take), qUtf8Printable(result.error));
        break;
    }
    return result;
}

QList<PendingTake> compactPendingTakes(const TakeJournal &journal)
{
    QList<PendingTake> pending;
    for (const TakeJournal::Entry &entry : journal.entries()) {
        PendingTake take;
        take.take = entry.take;
        // Done before the existence check, so that files left by an interrupted compaction go even
        // when the movie itself is gone.
        take.leftoversRemoved = removeCompactionLeftovers(entry.take);
        if (!QFileInfo::exists(entry.take)) {
            take.fate = PendingTake::Fate::Gone;
            qCInfo(lcCapture, "a take left by an earlier run is gone: %s", qUtf8Printable(entry.take));
        } else if (entry.attempts >= kMaxCompactionAttempts) {
            // entry.attempts is the count as read at the start. With a limit of 2, a take at 1 is
            // tried once more and one at 2 is not.
            take.fate = PendingTake::Fate::GivenUp;
            qCWarning(lcCapture, "%s is kept as it is: its compaction was cut short %d times",
                      qUtf8Printable(entry.take), entry.attempts);
        } else {
            qCInfo(lcCapture, "compacting a movie left by an earlier run: %s", qUtf8Printable(entry.take));
            journal.countAttempt(entry.take);
            take.compaction = compactMovie(entry.take);
            switch (take.compaction.outcome) {
            case CompactionResult::Outcome::Compacted:
                take.fate = PendingTake::Fate::Compacted;
                break;
            case CompactionResult::Outcome::AlreadyCompact:
                take.fate = PendingTake::Fate::AlreadyCompact;
                break;
            case CompactionResult::Outcome::NoRoom:
                journal.countAttempt(entry.take, -1);
                take.fate = PendingTake::Fate::AwaitingRoom;
                qCInfo(lcCapture, "%s waits for room to be compacted: %s", qUtf8Printable(entry.take),
                       qUtf8Printable(take.compaction.error));
                break;
            // Unlike in compactFinishedTake(), a failure here is final: the entry is removed below
            // and no later launch tries the movie again.
            case CompactionResult::Outcome::Failed:
                take.fate = PendingTake::Fate::KeptAsIs;
                qCWarning(lcCapture, "%s is kept as it is: %s", qUtf8Printable(entry.take),
                          qUtf8Printable(take.compaction.error));
                break;
            }
        }
        // One that waits for room stays for this run, or the next, to try again.
        if (take.fate != PendingTake::Fate::AwaitingRoom)
            journal.remove(entry.take);
        pending.append(take);
    }
    return pending;
}
