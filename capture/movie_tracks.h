// What a movie's header says of its tracks: what each holds and how long it
// plays, read from the boxes themselves (moov > trak > mdia > hdlr, mdhd).
// After a fault ended a take, this is how much of each stream it kept: the
// crash-safe header counts only what reached the file.
#pragma once

#include <QList>
#include <QString>

struct MovieTrack {
    enum class Kind { Picture, Sound, Other };
    Kind kind = Kind::Other;
    double seconds = 0; // the track's media duration
};

// In the header's order; empty when the file has no header that reads.
QList<MovieTrack> readMovieTracks(const QString &path);

// How much picture and sound a movie keeps, as a clause of a sentence: "the
// first 7.0 s of picture and 7.2 s of sound are kept"; empty when its header
// does not say.
QString keptStreamsText(const QList<MovieTrack> &tracks);
