// Reading the parts of a word-processing package: their namespaces, their
// attributes, and walking an element's children.
#pragma once

#include "document/xml_pull_reader.h"

#include <QByteArray>
#include <QStringView>

namespace docx {

// The vocabularies the reader tells apart, transitional and strict alike.
enum class Ns : quint8 { Other, W, R, WP, A, V, MC };

int classifyNamespace(QStringView uri);

// The namespace of the current tag, sorted once per distinct name.
inline Ns namespaceOf(const XmlPullReader &xml)
{
    return Ns(xml.namespaceClass());
}

// The reader every part is read with.
class PartReader : public XmlPullReader
{
public:
    explicit PartReader(const QByteArray &bytes = {})
        : XmlPullReader(bytes, &classifyNamespace)
    { }
};

// Attributes are matched by local name: the vocabularies read here do not
// put two attributes of the same local name on one element, except r:id
// next to VML's own id, which attributeIn() tells apart.
inline QStringView attribute(const XmlPullReader::Attributes &attributes, QStringView name)
{
    for (const XmlPullReader::Attribute &a : attributes) {
        if (a.name() == name)
            return a.value();
    }
    return {};
}

inline QStringView attributeIn(const XmlPullReader::Attributes &attributes, Ns ns, QStringView name)
{
    for (const XmlPullReader::Attribute &a : attributes) {
        if (a.name() == name && Ns(a.namespaceClass()) == ns)
            return a.value();
    }
    return {};
}

// Reads to the end of the element whose start was just read. onStart sees
// every start tag inside with its depth (1 for a child) and returns true
// when it has read that element to its end itself.
template<typename OnStart>
void walkElement(XmlPullReader &xml, OnStart &&onStart)
{
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case XmlPullReader::StartElement:
            if (!onStart(depth))
                ++depth;
            break;
        case XmlPullReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
}

} // namespace docx
