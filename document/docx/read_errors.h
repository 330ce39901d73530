// The reasons a word-processing document cannot be read, as the user reads
// them; more than one part of the reader gives each.
#pragma once

#include <QString>

namespace docx {

QString notWordProcessing();
QString damagedPart(const QString &part);
QString outOfMemory();

} // namespace docx
