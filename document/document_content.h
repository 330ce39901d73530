// Putting a read document into the script editor, with its pictures.
#pragma once

class QTextDocument;
class QTextEdit;

// Appends the document's content after the last character.
void appendDocument(QTextEdit *view, const QTextDocument &source);
// Replaces the whole content with the document's, as one undoable edit.
void replaceDocument(QTextEdit *view, const QTextDocument &source);
