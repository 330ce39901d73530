// Giving back the header room of a finished movie.
//
// Recordings are written in qtmux's crash-safe mode, which reserves room
// for four hours of index at the front of every file: about 32 MB of
// padding even in a two-second take. compactMovie rewrites such a movie,
// without re-encoding, into a file with its index first and no padding,
// and puts it in place of the original only once it is complete and on
// disk; until then the original is never touched.
#pragma once

#include <QString>

// The top-level boxes of a QuickTime / ISO movie file.
struct MovieLayout {
    QString error; // why the file is not a well-formed movie; empty when it is
    qint64 fileSize = 0;
    qint64 moovOffset = -1;  // where the header box starts, -1 when there is none
    qint64 mdatOffset = -1;  // where the first media data box starts
    qint64 paddingBytes = 0; // in top-level free and skip boxes

    bool isValid() const { return error.isEmpty(); }
    // Header before the media and no padding worth a rewrite.
    bool isCompact() const;
};

// Padding smaller than this is not worth rewriting a movie for.
inline constexpr qint64 kPaddingWorthGivingBack = 64 * 1024;

// Walks the file's top-level boxes (32- and 64-bit sizes, a last box that
// runs to the end of the file). Never reads past the end of the file: a
// box that does, stray bytes at the end, or a file without both a header
// and media data is reported in error.
MovieLayout readMovieLayout(const QString &path);

struct CompactionResult {
    enum class Outcome {
        Compacted,      // the original was replaced by its compact rewrite
        AlreadyCompact, // nothing to give back; the file was left alone
        Failed,         // the original is as it was; error says why
    };
    Outcome outcome = Outcome::Failed;
    qint64 sizeBefore = 0;
    qint64 sizeAfter = 0; // equal to sizeBefore unless compacted
    QString error;

    bool compacted() const { return outcome == Outcome::Compacted; }
};

// Rewrites the movie at path in place (a remux: every stream's packets are
// kept as they are). Synchronous and slow for long takes (it reads and
// writes the whole movie twice): run it on a worker thread. A file of its
// own, .NAME.compacting-XXXXXX and its .faststart companion, is written in
// the movie's folder and renamed over the movie once flushed to disk.
CompactionResult compactMovie(const QString &path);

// Removes what interrupted compactions of the movie at path left in its
// folder; returns how many files. Only while no compaction of it runs.
int removeCompactionLeftovers(const QString &path);

// fsync of a file or a folder (so that a rename in it is on disk).
bool syncToDisk(const QString &path);
