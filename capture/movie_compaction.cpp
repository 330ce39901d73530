/*
 * Replaces a movie file with a compact rewrite of itself, and holds the helpers that read its
 * layout, flush it and clean up after it. compactMovie reads the layout first and stops early if
 * the file is damaged or already compact. It then plans a header rewrite, falls back to a remux if
 * the plan asks for one, and checks the free space. The new movie goes into a temporary file in
 * the same folder, which is read back, given the old permissions and time, flushed, and only then
 * renamed over the movie. Every return before that rename leaves the movie's own file in place.
 */
#include "capture/movie_compaction.h"

#include "capture/capture_devices.h"
#include "capture/capture_log.h"
#include "capture/movie_header_rewrite.h"
#include "capture/movie_remux.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace movie_boxes;

namespace {

QString megabytes(qint64 bytes)
{
    // Divided as a double so that the decimal survives: 1572864 bytes gives "1.5 MB", where
    // whole-number division would give 1.
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
}

// The hidden name of a compaction's own file next to the movie; leftovers
// are found by it. Kept short enough for NAME_MAX whatever the movie's name.
QString leftoverPrefix(const QFileInfo &movie)
{
    QByteArray name = QFile::encodeName(movie.fileName());
    // The length is counted in encoded bytes, as the file system counts it. The longest name built
    // from this is 1 + 180 + 12 for ".compacting-" + 6 random characters + 10 for ".faststart" =
    // 209 bytes, under the 255 of NAME_MAX.
    if (name.size() > 180) {
        name.truncate(180);
        while (!name.isEmpty() && (static_cast<unsigned char>(name.back()) & 0xc0) == 0x80)
            name.chop(1); // a UTF-8 continuation byte: drop the whole character
        // The loop above stops at a lead byte if the cut fell in or just after a multi-byte
        // character. With bytes 179 and 180 being C3 A9, the loop drops A9 and this drops C3,
        // leaving 178 bytes; a name cut after an ASCII byte keeps all 180.
        if (!name.isEmpty() && static_cast<unsigned char>(name.back()) >= 0xc0)
            name.chop(1);
    }
    return QLatin1Char('.') + QFile::decodeName(name) + QStringLiteral(".compacting-");
}

// The file a take's path names: a link is followed, so that the movie
// itself is rewritten, next to itself.
QFileInfo movieFile(const QString &path)
{
    const QFileInfo given(path);
    // A link whose target is gone has an empty canonical path, so the result is not a file and
    // compactMovie reports the movie as not existing.
    return QFileInfo(given.isSymLink() ? given.canonicalFilePath() : given.absoluteFilePath());
}

// Files of a failed or finished compaction, removed when it ends.
class Leftovers
{
public:
    Leftovers() = default;
    Leftovers(const Leftovers &) = delete;
    Leftovers &operator=(const Leftovers &) = delete;
    // Runs on every way out of compactMovie. After a successful rename the target's name is gone
    // from the folder, so the removal finds nothing and the new movie stays.
    ~Leftovers()
    {
        for (const QString &path : std::as_const(m_paths))
            QFile::remove(path);
    }
    void add(const QString &path) { m_paths.append(path); }

private:
    QStringList m_paths;
};

CompactionResult failed(qint64 size, const QString &error)
{
    // The outcome is Failed and the method None by default. Both sizes are the same because the
    // original still stands.
    CompactionResult result;
    result.sizeBefore = result.sizeAfter = size;
    result.error = error;
    return result;
}

} // namespace

bool MovieLayout::isCompact() const
{
    // The padding limit is exclusive: 65535 bytes still count as compact, 65536 do not. The
    // moovOffset test matters because -1 would otherwise compare as lying before the media.
    return isValid() && moovOffset >= 0 && moovOffset < mdatOffset && paddingBytes < kPaddingWorthGivingBack;
}

MovieLayout readMovieLayout(const QString &path)
{
    MovieLayout layout;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        layout.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return layout;
    }
    const TopLevel top = readTopLevel(file);
    layout.fileSize = top.fileSize;
    layout.error = top.error;
    for (const TopBox &box : top.boxes) {
        // The first header and the first media box set the offsets and later ones are passed over,
        // while padding is summed wherever it lies. Boxes read before an error are still counted,
        // so the offsets may be set in a layout that is not valid.
        if (box.is("moov") && layout.moovOffset < 0)
            layout.moovOffset = box.offset;
        else if (box.is("mdat") && layout.mdatOffset < 0)
            layout.mdatOffset = box.offset;
        else if (box.isPadding())
            layout.paddingBytes += box.size;
    }
    // An error from the box walk is kept, since it explains more than a missing box would. With
    // both boxes missing, the header is the one named.
    if (layout.error.isEmpty() && (layout.moovOffset < 0 || layout.mdatOffset < 0))
        layout.error = layout.moovOffset < 0 ? QStringLiteral("no movie header (moov box)")
                                             : QStringLiteral("no media data (mdat box)");
    return layout;
}

bool syncToDisk(const QString &path)
{
    // A read-only descriptor is enough for fsync on Linux, and it is the only kind a folder can be
    // opened with.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

int removeCompactionLeftovers(const QString &path)
{
    const QFileInfo movie = movieFile(path);
    QDir folder = movie.absoluteDir();
    const QString prefix = leftoverPrefix(movie);
    int removed = 0;
    // Compared as text: a movie's name may hold wildcard characters.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        // A remux's faststart file begins with the same prefix as its target, so this one test
        // finds both.
        if (name.startsWith(prefix) && folder.remove(name)) {
            qCInfo(lcCapture, "removed %s, left by an interrupted compaction", qUtf8Printable(folder.filePath(name)));
            ++removed;
        }
    }
    return removed;
}

CompactionResult compactMovie(const QString &path)
{
    const QFileInfo movie = movieFile(path);
    if (!movie.isFile())
        return failed(0, QStringLiteral("%1 does not exist").arg(path));

    const MovieLayout layout = readMovieLayout(movie.filePath());
    if (!layout.isValid())
        return failed(movie.size(),
                      QStringLiteral("%1 is not a QuickTime movie or is damaged: %2").arg(path, layout.error));
    if (layout.isCompact()) {
        CompactionResult result;
        result.outcome = CompactionResult::Outcome::AlreadyCompact;
        result.sizeBefore = result.sizeAfter = layout.fileSize;
        return result;
    }

    // The header rewrite where it can; the remux for the layouts it leaves.
    HeaderRewrite rewrite;
    {
        QFile file(movie.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return failed(layout.fileSize, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        rewrite = planHeaderRewrite(file, readTopLevel(file));
    }
    if (rewrite.finding.verdict == Verdict::Refused)
        return failed(layout.fileSize, QStringLiteral("cannot compact %1: %2").arg(path, rewrite.finding.why));
    const bool remux = rewrite.finding.verdict == Verdict::Remux;
    if (remux) {
        ensureGstreamer();
        qCInfo(lcCapture, "compacting %s through a remux: %s", qUtf8Printable(path),
               qUtf8Printable(rewrite.finding.why));
    }

    // The header rewrite writes the compact movie once; the muxer holds the
    // media in its faststart file while it writes the new movie: twice the
    // media at the peak.
    const QString folder = movie.absolutePath();
    // For example, a 132 MB movie with 32 MB of padding needs 2 * (132 - 32) = 200 MB for a remux.
    const qint64 needed = remux ? 2 * (layout.fileSize - layout.paddingBytes) : rewrite.size;
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    // A negative figure means the free space is unknown; the compaction then goes ahead, and a
    // full disk would show up as a write error.
    if (available >= 0 && available < needed) {
        CompactionResult result = failed(
            layout.fileSize, QStringLiteral("not enough free space in %1 to compact %2: it needs %3, %4 are free")
                                 .arg(folder, movie.fileName(), megabytes(needed), megabytes(available)));
        result.outcome = CompactionResult::Outcome::NoRoom;
        result.roomNeeded = needed;
        return result;
    }

    // It must be in the movie's own folder, because rename cannot move a file across file systems,
    // and must carry the prefix that removeCompactionLeftovers looks for.
    QTemporaryFile temporary(QDir(folder).filePath(leftoverPrefix(movie) + QStringLiteral("XXXXXX")));
    if (!temporary.open())
        return failed(layout.fileSize, QStringLiteral("cannot write in %1: %2").arg(folder, temporary.errorString()));
    // Removal is left to Leftovers, which also covers the faststart file. The temporary object
    // only reserves a unique name; the writers below open the file by its path.
    temporary.setAutoRemove(false);
    const QString target = temporary.fileName();
    const QString faststartFile = target + QStringLiteral(".faststart");
    temporary.close();
    Leftovers leftovers;
    leftovers.add(target);
    if (remux)
        leftovers.add(faststartFile);

    QElapsedTimer timer;
    timer.start();
    const QString error = remux ? remuxMovie(movie.filePath(), target, faststartFile)
                                : writeRewrite(movie.filePath(), target, rewrite,
                                               !qEnvironmentVariableIsSet("VELLICUE_COMPACTION_BUFFERED_COPY"));
    if (!error.isEmpty())
        return failed(layout.fileSize, QStringLiteral("cannot compact %1: %2").arg(path, error));

    const qint64 writeMs = timer.elapsed();
    const MovieLayout written = readMovieLayout(target);
    QString wrong;
    if (!written.isCompact())
        wrong = written.isValid() ? QStringLiteral("its header is not first") : written.error;
    else if (!remux)
        wrong = checkRewritten(target, rewrite.size);
    if (!wrong.isEmpty())
        return failed(
            layout.fileSize,
            QStringLiteral("cannot compact %1: the rewritten movie is not as it should be (%2)").arg(path, wrong));
    // Kept as the user had it: who may read it, and when it was recorded.
    QFile rewritten(target);
    // The order counts: setFileTime needs an open file, and fsync comes last so that the flush
    // also covers the new permissions and time.
    if (!rewritten.setPermissions(QFile(movie.filePath()).permissions()) || !rewritten.open(QIODevice::ReadWrite)
        || !rewritten.setFileTime(movie.lastModified(), QFileDevice::FileModificationTime)
        || ::fsync(rewritten.handle()) != 0) {
        return failed(layout.fileSize,
                      QStringLiteral("cannot compact %1: the rewritten movie cannot be put on disk").arg(path));
    }
    // Measured from the end of the write, so it also includes reading the new movie back.
    const qint64 flushMs = timer.elapsed() - writeMs;
    rewritten.close();
    // rename swaps the file in one step, so anyone opening the movie gets either the old or the
    // new one whole. The data must already be flushed here, or a crash could leave the name on an
    // incomplete file.
    if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(movie.filePath()).constData()) != 0)
        return failed(layout.fileSize, QStringLiteral("cannot compact %1: %2").arg(path, qt_error_string(errno)));
    syncToDisk(folder);

    CompactionResult result;
    result.outcome = CompactionResult::Outcome::Compacted;
    result.method = remux ? CompactionResult::Method::Remux : CompactionResult::Method::HeaderRewrite;
    result.sizeBefore = layout.fileSize;
    result.sizeAfter = written.fileSize;
    const QString how = remux ? QStringLiteral("a remux")
                              : QStringLiteral("a header rewrite (%1 chunk offset tables moved)").arg(rewrite.tables);
    qCInfo(lcCapture, "compacted %s from %s to %s in %.1f s (%.1f s of them putting it on disk) by %s",
           qUtf8Printable(path), qUtf8Printable(megabytes(layout.fileSize)),
           qUtf8Printable(megabytes(written.fileSize)), double(timer.elapsed()) / 1000, double(flushMs) / 1000,
           qUtf8Printable(how));
    return result;
}
