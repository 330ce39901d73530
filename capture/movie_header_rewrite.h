// Compacting a movie by writing its header again: every top-level box but
// the padding, in the same order, with the header's chunk offsets moved
// back by the padding dropped before their media, and the media copied as
// it is (in the kernel where the file system lets it). Layouts it does not
// know are left to the remux (movie_remux.h); a header that contradicts
// itself is refused.
#pragma once

#include "capture/movie_boxes.h"

#include <QByteArray>

namespace movie_boxes {

// What the header rewrite makes of a movie.
enum class Verdict {
    Rewritable,
    // A layout it leaves to the remux, which writes the packets that
    // GStreamer's demuxer reads, wherever they lie, into a new movie.
    Remux,
    // A movie that neither can rewrite faithfully: it is left as it is.
    Refused,
};

struct Finding {
    Verdict verdict = Verdict::Rewritable;
    QString why;
    bool ok() const { return verdict == Verdict::Rewritable; }
};

// A piece of the rewritten movie: bytes of the original, or its own.
struct Piece {
    qint64 from = -1; // where its bytes are in the original; -1: in bytes
    qint64 length = 0;
    QByteArray bytes;
};

struct HeaderRewrite {
    Finding finding;
    QList<Piece> pieces; // the new file, in order
    qint64 size = 0;     // of the new file
    int tables = 0;      // chunk offset tables moved
};

// How the header rewrite compacts a movie: every top-level box but the
// padding, in the same order, the header's chunk offsets moved back by the
// padding dropped before their media.
HeaderRewrite planHeaderRewrite(QFile &file, const TopLevel &top);

// Writes the planned rewrite of source into target.
QString writeRewrite(const QString &source, const QString &target, const HeaderRewrite &plan, bool kernelCopy);

// Why the rewritten file is not a compact movie whose every chunk lies in
// its media data, of the size planned; empty when it is.
QString checkRewritten(const QString &path, qint64 size);

} // namespace movie_boxes
