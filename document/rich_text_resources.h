// Appending a rich-text file to the document.
#pragma once

#include <QString>

class QTextEdit;

// Reads the RTF file at `path` and appends its styled text after the last
// character. Returns false, changing nothing, when the file cannot be read
// as RTF.
bool appendRichTextFile(QTextEdit *view, const QString &path);
