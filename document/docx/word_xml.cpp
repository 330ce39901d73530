/*
 * Maps an XML namespace URI to the vocabulary it belongs to. PartReader hands this function to the
 * pull reader, and namespaceOf() casts the class back to Ns, so each result must be the value of
 * an Ns enumerator.
 */
#include "document/docx/word_xml.h"

namespace docx {

int classifyNamespace(QStringView uri)
{
    static constexpr QStringView kW = u"http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    static constexpr QStringView kStrictW = u"http://purl.oclc.org/ooxml/wordprocessingml/main";
    static constexpr QStringView kR = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    static constexpr QStringView kStrictR = u"http://purl.oclc.org/ooxml/officeDocument/relationships";
    static constexpr QStringView kWp = u"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
    static constexpr QStringView kStrictWp = u"http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing";
    static constexpr QStringView kA = u"http://schemas.openxmlformats.org/drawingml/2006/main";
    static constexpr QStringView kStrictA = u"http://purl.oclc.org/ooxml/drawingml/main";
    static constexpr QStringView kV = u"urn:schemas-microsoft-com:vml";
    static constexpr QStringView kMc = u"http://schemas.openxmlformats.org/markup-compatibility/2006";
    // URIs are compared whole and by case. Transitional and strict forms share a class, so callers
    // need not know which one a document uses; anything else, an empty URI included, is Other.
    if (uri == kW || uri == kStrictW)
        return int(Ns::W);
    if (uri == kR || uri == kStrictR)
        return int(Ns::R);
    if (uri == kWp || uri == kStrictWp)
        return int(Ns::WP);
    if (uri == kA || uri == kStrictA)
        return int(Ns::A);
    if (uri == kV)
        return int(Ns::V);
    if (uri == kMc)
        return int(Ns::MC);
    return int(Ns::Other);
}

} // namespace docx
