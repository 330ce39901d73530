/*
 * Builds the XML of small parts by joining the caller's markup between a root element's opening
 * and closing tags. Nothing is escaped or parsed, so markup must arrive well formed and text with
 * its ampersands and angle brackets already escaped.
 */
#include "support/word_xml.h"

// The literals join into one attribute list, so each but the last must end in a space to keep the
// declarations apart.
const char kWordNamespaces[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                               "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                               "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
                               "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
                               "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                               "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

QByteArray documentXml(const QByteArray &body)
{
    // The first literal becomes a QByteArray because two character pointers cannot be added.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") + kWordNamespaces
           + "><w:body>" + body + "</w:body></w:document>";
}

QByteArray stylesXml(const QByteArray &inner)
{
    return QByteArray("<w:styles ") + kWordNamespaces + ">" + inner + "</w:styles>";
}

QByteArray numberingXml(const QByteArray &inner)
{
    return QByteArray("<w:numbering ") + kWordNamespaces + ">" + inner + "</w:numbering>";
}

QByteArray relsXml(const QByteArray &inner)
{
    // A default namespace here, so the relationships inside are written without a prefix.
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inner
           + "</Relationships>";
}

QByteArray paragraph(const QByteArray &text)
{
    return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}
