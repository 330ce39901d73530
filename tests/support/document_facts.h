// What a QTextDocument holds, as the reader and document-window tests check
// it: the text of its blocks, the formats of its text, its pictures.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextImageFormat>

// The text of every block, cells included, in document order.
QStringList blockTexts(const QTextDocument &document);

// The same, one line a block. Unlike toPlainText() it keeps line separators
// and no-break spaces apart from paragraph breaks and spaces.
QString blockText(const QTextDocument &document);

// The format of the first character of the text's first occurrence; an
// empty format when the text is not there.
QTextCharFormat formatOf(const QTextDocument &document, const QString &text);

// The inline pictures, in document order.
QList<QTextImageFormat> pictures(const QTextDocument &document);
int pictureCount(const QTextDocument &document);
