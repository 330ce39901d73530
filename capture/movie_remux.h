// Compacting a movie through GStreamer: qtdemux, each stream's parser and
// qtmux with its header first (faststart). It carries every packet that the
// demuxer reads, wherever it lies in the file, into the new movie: the way
// for layouts the header rewrite does not know.
#pragma once

#include <QString>

// Writes the movie at source into target, the muxer's media going through
// faststartFile; the error when it did not get to the end.
QString remuxMovie(const QString &source, const QString &target, const QString &faststartFile);
