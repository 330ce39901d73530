// Takes whose movie may still carry its reserved header room.
//
// A take goes into the journal when its recording starts and leaves it once
// its movie is compact (or gone), so that a take cut short by a crash, or
// whose compaction was, or one that waits for room on its disk, is
// compacted at the next launch. The journal is a
// small file of the program's own (beside its settings) rather than an
// extended attribute on each movie: it is found without searching every
// folder a take may have gone to, and it works on file systems that keep
// no user attributes (FAT and exFAT sticks, some network shares).
//
// Every change writes a new journal, flushes it to disk and renames it over
// the old one, so a crash at any moment leaves one or the other, and a
// change that cannot be written (a full disk) leaves the old one as it was.
// Lines that a damaged journal garbles are left out (and logged); the rest
// still count.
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
    // The movie was moved (saved elsewhere): its entry follows it.
    bool move(const QString &from, const QString &to) const;
    // Counted before each compaction, so that a movie whose compaction never
    // ends (the program killed each time) is not tried again for ever; by -1
    // takes back one that found no room to begin.
    bool countAttempt(const QString &take, int by = 1) const;

private:
    QString m_file;
};

// Compactions of one take begun before it is given up and left as it is.
inline constexpr int kMaxCompactionAttempts = 2;

// Compacts a take whose recording has finished; it leaves the journal once
// compact or gone, and otherwise stays: for this run to try again once there
// is room (NoRoom), or for the next launch. Synchronous: run it on a worker
// thread.
CompactionResult compactFinishedTake(const QString &take, const TakeJournal &journal);

struct PendingTake {
    enum class Fate {
        Compacted,
        AlreadyCompact,
        Gone,         // the movie no longer exists
        AwaitingRoom, // its disk has no room for the compaction: it stays in the journal
        KeptAsIs,     // it could not be compacted: compaction.error says why
        GivenUp,      // its compactions were cut short kMaxCompactionAttempts times
    };
    QString take;
    Fate fate = Fate::KeptAsIs;
    CompactionResult compaction;
    int leftoversRemoved = 0; // files of interrupted compactions
};

// At launch, before any recording starts: compacts every take an earlier run
// left in the journal, removes what its interrupted compactions left, and
// clears its entries but those of takes that wait for room. Synchronous: run
// it on a worker thread.
QList<PendingTake> compactPendingTakes(const TakeJournal &journal);
