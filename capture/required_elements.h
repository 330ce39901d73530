// The GStreamer elements the capture needs, and which part needs each: the
// session with its preview, or the recordings. A part whose elements are
// missing refuses to start and says which ones; the other part goes on
// (no AAC encoder: no recording, but the preview runs).
#pragma once

#include <QString>
#include <QStringList>

enum class CapturePart {
    Preview,   // the session: sources, conversion, the preview and the taps for recording
    Recording, // one recording: encoders, muxer, file
};

// Whether GStreamer has an element factory of that name.
bool isElementInstalled(const char *factory);

// The missing elements of a part, in the table's order; empty when all are there.
QStringList missingElements(CapturePart part);
// Of every part, each element once.
QStringList missingElements();

// How a part's refusal reads: "the GStreamer element x264enc is not installed".
QString missingElementsError(const QStringList &missing);
