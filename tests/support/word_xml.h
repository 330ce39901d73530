// The XML of small word-processing parts, written out in tests: the
// namespaces a word processor declares, and the part elements around the
// markup a test is about.
#pragma once

#include <QByteArray>

// The xmlns declarations of w:, r:, wp:, a:, pic:, wps:, v: and mc:.
extern const char kWordNamespaces[];

// A whole word/document.xml with its XML declaration.
QByteArray documentXml(const QByteArray &body);
QByteArray stylesXml(const QByteArray &inner);
QByteArray numberingXml(const QByteArray &inner);
QByteArray relsXml(const QByteArray &inner);

// One paragraph of one run.
QByteArray paragraph(const QByteArray &text);
