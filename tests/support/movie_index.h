// Where a QuickTime movie's sample tables say its samples lie, read from
// the boxes themselves, for the tests of movies cut short.
#pragma once

#include <QString>

#include <optional>

// The end of the furthest sample any track's tables point to, in bytes
// from the start of the file; nothing when the file has no readable moov.
std::optional<qint64> furthestSampleEnd(const QString &path);
