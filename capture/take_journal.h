// Takes whose movie may still carry its reserved header room.
//
// A take goes into the journal when its recording starts and leaves it once
// its movie is compact (or gone), so that a take cut short by a crash, or
// whose compaction was, is compacted at the next launch. The journal is a
// small file of the program's own (beside its settings) rather than an
// extended attribute on each movie: it is found without searching every
// folder a take may have gone to, and it works on file systems that keep
// no user attributes (FAT and exFAT sticks, some network shares).
//
// Every change writes a new journal, flushes it to disk and renames it over
// the old one, so a crash at any moment leaves one or the other. Lines that
// a damaged journal garbles are left out (and logged); the rest still count.
#pragma once

#include "capture/movie_compaction.h"

#include <QList>
#include <QString>
#include <QStringList>

class TakeJournal
{
public:
    // file: where the journal lives.
    explicit TakeJournal(QString file);
    QString file() const { return m_file; }

    struct Entry {
        QString take;     // absolute path of the movie
        int attempts = 0; // compactions of it begun
    };
    // In the order they were added.
    QList<Entry> entries() const;
    QStringList takes() const;

    // Each returns false, with the reason logged, when the journal cannot be
    // written; it is then as it was.
    bool add(const QString &take) const;
    bool remove(const QString &take) const;
    // Counted before each compaction, so that a movie whose compaction never
    // ends (the program killed each time) is not tried again for ever.
    bool countAttempt(const QString &take) const;

private:
    QString m_file;
};

// Compactions of one take begun before it is given up and left as it is.
inline constexpr int kMaxCompactionAttempts = 2;

// Compacts a take whose recording has finished; it leaves the journal once
// compact or gone, and otherwise stays for the next launch to try again.
// Synchronous: run it on a worker thread.
CompactionResult compactFinishedTake(const QString &take, const TakeJournal &journal);

struct PendingTake {
    enum class Fate {
        Compacted,
        AlreadyCompact,
        Gone,     // the movie no longer exists
        KeptAsIs, // it could not be compacted: compaction.error says why
        GivenUp,  // its compactions were cut short kMaxCompactionAttempts times
    };
    QString take;
    Fate fate = Fate::KeptAsIs;
    CompactionResult compaction;
    int leftoversRemoved = 0; // files of interrupted compactions
};

// At launch, before any recording starts: compacts every take an earlier run
// left in the journal, removes what its interrupted compactions left, and
// clears its entries. Synchronous: run it on a worker thread.
QList<PendingTake> compactPendingTakes(const TakeJournal &journal);
