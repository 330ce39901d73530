/*
 * Keeps a list of takes whose compaction found too little disk room and tries them again later.
 * finished() takes in the results: NoRoom puts a take on the list, another outcome takes it off.
 * The timer, the end of a recording, or a round that settled a take calls lookForRoom(), whose
 * worker's outcomes return through lookedForRoom() to finished(). Workers get copies of the list
 * and the journal path, and leave changes to the list and flags to the functions they post.
 */
#include "capture/take_compaction.h"

#include "capture/capture_log.h"
#include "capture/take_journal.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QThreadPool>
#include <QTimer>

TakeCompaction::TakeCompaction(QObject *parent)
    : QObject(parent)
    , m_post(this)
    , m_roomCheck(new QTimer(this))
{
    m_roomCheck->setInterval(kRoomCheckMs);
    connect(m_roomCheck, &QTimer::timeout, this, &TakeCompaction::lookForRoom);
}

CompactionResult TakeCompaction::compact(const QString &take, const QString &journal)
{
    if (!journal.isEmpty())
        return compactFinishedTake(take, TakeJournal(journal));
    const CompactionResult result = compactMovie(take);
    if (result.outcome == CompactionResult::Outcome::Failed)
        qCWarning(lcCapture, "%s is kept as it is: %s", qUtf8Printable(take), qUtf8Printable(result.error));
    else if (result.outcome == CompactionResult::Outcome::NoRoom)
        qCInfo(lcCapture, "%s waits for room to be compacted: %s", qUtf8Printable(take), qUtf8Printable(result.error));
    return result;
}

void TakeCompaction::finished(const QString &take, const CompactionResult &result)
{
    // The list holds absolute paths, the form takeMoved() searches by, so a relative name finds
    // the same entry.
    const QString path = QFileInfo(take).absoluteFilePath();
    if (result.outcome != CompactionResult::Outcome::NoRoom) {
        if (m_waiting.removeOne(path))
            emit waitEnded(path, result);
    } else if (!m_waiting.contains(path)) {
        m_waiting.append(path);
    }
    // The timer runs only while a take waits. A repeated NoRoom leaves an active timer alone,
    // since starting it again would restart its interval.
    if (m_waiting.isEmpty())
        m_roomCheck->stop();
    else if (!m_stopped && !m_roomCheck->isActive())
        m_roomCheck->start();
}

void TakeCompaction::compactTakesLeftByEarlierRuns()
{
    if (m_journal.isEmpty() || m_stopped)
        return;
    QThreadPool::globalInstance()->start([post = m_post, this, journal = m_journal] {
        const QList<PendingTake> pending = compactPendingTakes(TakeJournal(journal));
        post.post([this, pending] {
            for (const PendingTake &take : pending)
                finished(take.take, take.compaction);
        });
    });
}

void TakeCompaction::setRecording(bool recording)
{
    m_recording = recording;
    if (!recording)
        lookForRoom();
}

void TakeCompaction::takeMoved(const QString &from, const QString &to)
{
    const QString source = QFileInfo(from).absoluteFilePath();
    const QString target = QFileInfo(to).absoluteFilePath();
    if (!m_journal.isEmpty())
        TakeJournal(m_journal).move(source, target);
    const qsizetype at = m_waiting.indexOf(source);
    if (at >= 0)
        m_waiting[at] = target;
}

void TakeCompaction::stop()
{
    // Keeps a result that arrives later from starting the timer again in finished().
    m_stopped = true;
    m_roomCheck->stop();
}

// On a worker, so that the window never waits for a slow disk: the first
// waiting take whose folder has the room is compacted, one at a time.
void TakeCompaction::lookForRoom()
{
    // One look at a time, and none begins during a recording; a look already under way when a
    // recording starts runs on.
    if (m_stopped || m_recording || m_looking || m_waiting.isEmpty())
        return;
    m_looking = true;
    QThreadPool::globalInstance()->start([post = m_post, this, takes = m_waiting, journal = m_journal] {
        QList<std::pair<QString, CompactionResult>> outcomes;
        for (const QString &take : takes) {
            const QFileInfo movie(take);
            if (!movie.exists()) {
                if (!journal.isEmpty())
                    TakeJournal(journal).remove(take);
                CompactionResult gone;
                gone.error = QStringLiteral("%1 no longer exists").arg(take);
                outcomes.append({take, gone});
                continue;
            }
            const MovieLayout layout = readMovieLayout(take);
            // A 900 MB file with 100 MB of padding needs 800 MB: with 700 MB free it is passed
            // over without an outcome and stays on the list. A negative value means the free space
            // is unknown, and the take is tried anyway.
            const qint64 available = QStorageInfo(movie.absolutePath()).bytesAvailable();
            // Room for the copy without the padding; compactMovie knows exactly.
            if (available >= 0 && available < layout.fileSize - layout.paddingBytes)
                continue;
            outcomes.append({take, compact(take, journal)});
            break;
        }
        post.post([this, outcomes] { lookedForRoom(outcomes); });
    });
}

void TakeCompaction::lookedForRoom(const QList<std::pair<QString, CompactionResult>> &outcomes)
{
    m_looking = false;
    bool compacted = false;
    for (const auto &[take, result] : outcomes) {
        finished(take, result);
        // A failed take counts too, as it has left the list. After NoRoom alone the next look
        // waits for the timer or the end of a recording, or the same take would be retried without
        // pause.
        compacted = compacted || result.outcome != CompactionResult::Outcome::NoRoom;
    }
    // Another may have room as well.
    if (compacted)
        lookForRoom();
}
