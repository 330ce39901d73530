// A document's HTML that shows its pictures on its own.
#pragma once

#include <QString>

class QTextDocument;

// The document as HTML with every picture it holds as a resource written
// into its <img> as a data: URL, in place of the in-memory name that only
// the document itself can resolve. Pictures the document cannot give keep
// their names.
QString htmlWithInlinePictures(QTextDocument &document);
