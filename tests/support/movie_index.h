// Where a QuickTime movie's sample tables say its samples lie, read from
// the boxes themselves, for the tests of movies cut short.
#pragma once

#include <QString>

#include <optional>

// The end of the furthest sample any track's tables point to, in bytes
// from the start of the file; nothing when the file has no readable moov.
std::optional<qint64> furthestSampleEnd(const QString &path);

// How long the samples of the movie's picture and sound tracks last, by
// their time-to-sample tables (stts) in the media's time scale; -1 for a
// kind the movie has no track of.
struct SampleSeconds {
    double picture = -1;
    double sound = -1;
};
SampleSeconds sampleSeconds(const QString &path);
