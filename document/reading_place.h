// Where the document's view stands for a character to be read: the top of
// the view, in the document's points, that puts the character's line a
// third of the way down. The place moves on by the line's height as the
// reading crosses the line, so a roll that follows the reader runs
// steadily rather than a line at a time.
#pragma once

#include <QtGlobal>

#include <optional>

class QTextDocument;

// Nothing when the document has no such character. Lays the document out
// as far as the character.
std::optional<double> readingTop(const QTextDocument &document, qsizetype position, double viewHeight);
