// Giving back the reserved header room of finished takes, on workers, with
// the journal of takes in progress (take_journal.h) where there is one.
//
// A take is compacted as soon as its recording has finished, however it
// ended. The compact copy is written beside the movie before it replaces it
// (movie_compaction.h), so a folder without room for the copy, a full disk
// above all, cannot compact: such a take stays in the journal and waits.
// While takes wait, a worker looks at their folders' free space every few
// seconds, and at the end of every take; one whose folder has the room is
// compacted then, unless a take is being recorded (that take needs the disk
// more). What still waits when the program exits is compacted by the next
// launch, which leaves what it finds no room for waiting in turn.
#pragma once

#include "capture/bus_watch.h"
#include "capture/movie_compaction.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

class TakeCompaction : public QObject
{
    Q_OBJECT

public:
    explicit TakeCompaction(QObject *parent = nullptr);

    // Empty: no journal; takes are compacted all the same.
    void setJournal(const QString &file) { m_journal = file; }
    QString journal() const { return m_journal; }

    // Compacts a finished take, its journal entry following the outcome.
    // Synchronous: on a worker. Its result goes to finished() afterwards.
    static CompactionResult compact(const QString &take, const QString &journal);
    // The outcome of compact(), on the main thread: a take that found no
    // room waits.
    void finished(const QString &take, const CompactionResult &result);

    // At launch: the takes an earlier run left in the journal, on a worker.
    void compactTakesLeftByEarlierRuns();

    // While a take is being recorded none that waits is compacted; its end
    // looks for room at once.
    void setRecording(bool recording);
    // A take moved (saved elsewhere): its journal entry follows it, and if it
    // waits, it waits there.
    void takeMoved(const QString &from, const QString &to);
    // From now on no compaction begins: the program exits, and what waits
    // stays in the journal.
    void stop();

    // The takes that wait for room, oldest first.
    QStringList waiting() const { return m_waiting; }

    // How often the folders of waiting takes are looked at.
    static constexpr int kRoomCheckMs = 2000;

signals:
    // A take that waited for room was compacted, or cannot be.
    void waitEnded(const QString &take, const CompactionResult &result);

private:
    void lookForRoom();
    void lookedForRoom(const QList<std::pair<QString, CompactionResult>> &outcomes);

    MainThreadPost m_post;
    QString m_journal;
    QStringList m_waiting;
    QTimer *m_roomCheck;
    bool m_recording = false;
    bool m_looking = false; // a worker goes through the waiting takes
    bool m_stopped = false;
};
