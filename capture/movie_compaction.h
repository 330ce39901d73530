// Giving back the header room of a finished movie.
//
// Recordings are written in qtmux's crash-safe mode, which reserves room
// for four hours of index at the front of every file: about 32 MB of
// padding even in a two-second take. compactMovie rewrites such a movie,
// without re-encoding, into a file with its index first and no padding, at
// about the cost of copying it, and puts it in place of the original only
// once it is complete and on disk; until then the original is never touched.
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
        // The folder lacks the room for the compact copy (roomNeeded bytes):
        // nothing was written, the original is as it was; it can be tried
        // again once there is room.
        NoRoom,
        Failed, // the original is as it was; error says why
    };
    enum class Method {
        None,          // not rewritten
        HeaderRewrite, // its header written again, its media copied as they are
        Remux,         // through GStreamer, for a layout the header rewrite leaves
    };
    Outcome outcome = Outcome::Failed;
    Method method = Method::None;
    qint64 sizeBefore = 0;
    qint64 sizeAfter = 0;  // equal to sizeBefore unless compacted
    qint64 roomNeeded = 0; // NoRoom: the free bytes it needs in the movie's folder
    QString error;

    bool compacted() const { return outcome == Outcome::Compacted; }
};

// Rewrites the movie at path in place, every stream's packets kept as they
// are. A movie laid out as the recorder writes it, header before the media,
// is rewritten box for box: the boxes before the media without the padding,
// every chunk offset in the header (stco and co64, in every track) moved back
// by the bytes dropped before its media, then the media data copied
// unchanged, by the kernel where the file system lets it (copy_file_range;
// a read and write loop otherwise, or when VELLICUE_COMPACTION_BUFFERED_COPY
// is set). That costs about one copy of the file. Other layouts (header after
// the media, fragmented movies, chunks outside the media data) are remuxed
// through GStreamer instead, which reads and writes the movie twice. A header
// that contradicts itself, or media kept in another file, leaves the movie as
// it is: neither way would rewrite it faithfully.
//
// Synchronous: run it on a worker thread. A file of its own,
// .NAME.compacting-XXXXXX (and for a remux its .faststart companion), is
// written in the movie's folder, checked to read back as a compact movie, and
// renamed over the movie once flushed to disk; until then the original is
// never touched. So it needs room for the compact copy beside the movie (for
// a remux, twice the media): without it, the outcome is NoRoom.
CompactionResult compactMovie(const QString &path);

// Removes what interrupted compactions of the movie at path left in its
// folder; returns how many files. Only while no compaction of it runs.
int removeCompactionLeftovers(const QString &path);

// fsync of a file or a folder (so that a rename in it is on disk).
bool syncToDisk(const QString &path);
