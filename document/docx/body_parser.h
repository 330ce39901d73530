// The body of the main part: paragraphs and runs with their formats, list
// labels, breaks, symbols, fields, hyperlinks, tracked changes, content
// controls, alternate content, ruby, text boxes, tables and pictures, read
// into steps for the document writer. Footnotes and endnotes, which a
// speaker does not read out, are left out with their marks. It never touches a QTextDocument, so it runs on a thread
// of its own while the writer fills the document.
#pragma once

#include "document/docx/numbering.h"
#include "document/docx/pictures.h"
#include "document/docx/relationships.h"
#include "document/docx/step_queue.h"
#include "document/docx/styles.h"
#include "document/docx/theme_fonts.h"
#include "document/xml_pull_reader.h"

#include <QString>

namespace docx {

// What the body refers to while it is read.
struct BodyContext {
    const Relationships &relationships; // of the main part: hyperlinks and pictures
    PictureParts &pictures;
    Styles &styles;
    Numbering &numbering;
    const ThemeFonts &themeFonts;
};

// Reads the main part, handed over a slice at a time, and pushes its steps
// onto the queue; stops early once the queue is cancelled. An error, or
// nothing when the part was read.
QString parseBody(const XmlPullReader::Source &source, const QString &part, const BodyContext &context,
                  StepQueue &queue);

} // namespace docx
