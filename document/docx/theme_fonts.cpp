/*
 * Collects the typefaces of the theme's major and minor font elements, then resolves theme font
 * names against them. Parsing has to come first; until then each lookup gives an empty string.
 */
#include "document/docx/theme_fonts.h"

#include "document/docx/word_xml.h"

namespace docx {

void ThemeFonts::parse(const QByteArray &bytes)
{
    PartReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != XmlPullReader::StartElement || namespaceOf(xml) != Ns::A)
            continue;
        Scheme *scheme = xml.name() == u"majorFont" ? &m_major : xml.name() == u"minorFont" ? &m_minor : nullptr;
        if (!scheme)
            continue;
        // The walk consumes the whole font element, so the outer loop resumes after its end tag.
        // Deeper elements are passed over; returning false leaves it to the walk to keep count of
        // the depth.
        walkElement(xml, [&](int depth) {
            if (depth != 1 || namespaceOf(xml) != Ns::A)
                return false;
            const QString typeface = attribute(xml.attributes(), u"typeface").trimmed().toString();
            if (xml.name() == u"latin")
                scheme->latin = typeface;
            else if (xml.name() == u"ea")
                scheme->eastAsia = typeface;
            else if (xml.name() == u"cs")
                scheme->complex = typeface;
            return false;
        });
    }
}

QString ThemeFonts::font(QStringView themeFont) const
{
    const Scheme *scheme = themeFont.startsWith(u"major")   ? &m_major
                           : themeFont.startsWith(u"minor") ? &m_minor
                                                            : nullptr;
    if (!scheme)
        return {};
    // Both prefixes are five letters long: minorEastAsia leaves EastAsia.
    const QStringView script = themeFont.mid(5);
    if (script == u"Ascii" || script == u"HAnsi")
        return scheme->latin;
    if (script == u"EastAsia")
        return scheme->eastAsia;
    if (script == u"Bidi")
        return scheme->complex;
    return {};
}

} // namespace docx
