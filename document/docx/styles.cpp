/*
 * Reads style definitions and works out the formatting a style ends up with. parse() stores each
 * definition as written, beside the document defaults; the lookups then follow the basedOn chain,
 * lay the properties over one another and cache the result by id. parse() has to come before the
 * lookups, because cached results are not worked out again.
 */
#include "document/docx/styles.h"

#include "document/docx/word_values.h"
#include "document/docx/word_xml.h"

#include <QVarLengthArray>

namespace docx {

namespace {

// How far a style's basedOn chain is followed (chains may be circular).
constexpr int kMaxStyleChain = 32;

// Each style is resolved once: paragraphs ask for the same few again and
// again.
template<typename Props, typename Resolve>
const Props &cached(QHash<QString, Props> &cache, const QString &id, Resolve resolveStyle)
{
    // Inserting may move the cache's entries, so a returned reference should be used before
    // another id is looked up in the same cache.
    const auto found = cache.constFind(id);
    if (found != cache.cend())
        return *found;
    return *cache.insert(id, resolveStyle());
}

} // namespace

template<typename Definition, typename Props>
Props Styles::resolve(const QHash<QString, Definition> &styles, const QString &id, Props Definition::*member)
{
    // The chain is gathered from the style up to its furthest ancestor, then laid down in reverse
    // so that the nearer style wins. For a heading based on a body style, the body style goes
    // first and the heading over it. An unknown id gives empty properties.
    QVarLengthArray<const Definition *, 8> chain;
    QString current = id;
    // The cap also ends circular chains: with A based on B and B on A, the two alternate up to 32
    // entries, and A is still applied last.
    while (!current.isEmpty() && chain.size() < kMaxStyleChain) {
        const auto it = styles.constFind(current);
        if (it == styles.cend())
            break;
        chain.append(&*it);
        current = it->basedOn;
    }
    Props props;
    for (qsizetype i = chain.size() - 1; i >= 0; --i)
        props.overlay(chain[i]->*member);
    return props;
}

void Styles::parse(const QByteArray &bytes, const ThemeFonts *theme)
{
    PartReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != XmlPullReader::StartElement || namespaceOf(xml) != Ns::W)
            continue;
        if (xml.name() == u"docDefaults") {
            walkElement(xml, [&](int) {
                if (namespaceOf(xml) != Ns::W)
                    return false;
                // Matched at any depth, since in docDefaults these elements sit inside wrappers of
                // their own.
                if (xml.name() == u"rPr") {
                    readRunProps(xml, m_defaultRun, theme);
                    return true;
                }
                if (xml.name() == u"pPr") {
                    readParaProps(xml, m_defaultPara);
                    return true;
                }
                return false;
            });
        } else if (xml.name() == u"style") {
            readStyle(xml, theme);
        }
    }
    // Run and paragraph styles do not name a style of their own.
    m_defaultRun.style.clear();
    m_defaultPara.style.clear();
}

const RunProps &Styles::paragraphRun(const QString &id)
{
    return cached(m_paragraphRuns, id, [&] {
        RunProps props = m_defaultRun;
        props.overlay(resolve(m_paragraphStyles, id, &Style::run));
        return props;
    });
}

const ParaProps &Styles::paragraph(const QString &id)
{
    return cached(m_paragraphs, id, [&] {
        ParaProps props = m_defaultPara;
        props.overlay(resolve(m_paragraphStyles, id, &Style::para));
        return props;
    });
}

const RunProps &Styles::characterRun(const QString &id)
{
    // The document defaults are left out here, so the result holds only what the character styles
    // themselves set.
    return cached(m_characterRuns, id, [&] { return resolve(m_characterStyles, id, &Style::run); });
}

RunProps Styles::paragraphRunInTable(const QString &id, const RunProps &table)
{
    RunProps props = m_defaultRun;
    props.overlay(table);
    // Table formatting ranks above the document defaults but below the paragraph style. The
    // style's chain is therefore cached separately without defaults: paragraphRun() already has
    // them mixed in, and they would cover the table's values.
    props.overlay(cached(m_paragraphChainRuns, id, [&] { return resolve(m_paragraphStyles, id, &Style::run); }));
    return props;
}

const TableStyle *Styles::table(const QString &id)
{
    // An unknown id is cached as well, as an empty optional, and comes back as null.
    const std::optional<TableStyle> &style = cached(m_tableStyles, id, [&]() -> std::optional<TableStyle> {
        if (!m_tableStyleDefinitions.contains(id))
            return std::nullopt;
        return resolve(m_tableStyleDefinitions, id, &TableStyleDefinition::style);
    });
    return style ? &*style : nullptr;
}

// Run properties and cell shading, of the whole table and of each region
// its w:tblStylePr elements name.
void Styles::readTableStyle(XmlPullReader &xml, const QString &id, const ThemeFonts *theme)
{
    TableStyleDefinition definition;
    // Kept outside the callback because it carries over between calls: a direct child of the style
    // sets the region, and the properties one level further down use it.
    std::optional<TableRegion> region = TableRegion::WholeTable;
    walkElement(xml, [&](int depth) {
        if (namespaceOf(xml) != Ns::W)
            return false;
        const QStringView name = xml.name();
        if (depth == 1) {
            // Reset at each direct child, so properties that follow a region's block count for the
            // whole table again.
            region = TableRegion::WholeTable;
            if (name == u"basedOn") {
                definition.basedOn = attribute(xml.attributes(), u"val").toString();
            } else if (name == u"tblStylePr") {
                // A region type that is not recognised is skipped with all its content, so its
                // formatting does not end up on the whole table.
                region = tableRegion(attribute(xml.attributes(), u"type"));
                if (!region) {
                    xml.skipCurrentElement();
                    return true;
                }
            }
        }
        // Only properties directly in the style or in a region's block count; anything deeper
        // belongs to some other element.
        if (depth > 2 || !region)
            return false;
        TableRegionFormat &format = definition.style[*region];
        if (name == u"rPr") {
            readRunProps(xml, format.run, theme);
            format.run.style.clear();
            return true;
        }
        if (name == u"tcPr") {
            walkElement(xml, [&](int cellDepth) {
                if (cellDepth == 1 && namespaceOf(xml) == Ns::W && xml.name() == u"shd")
                    format.shading = shadingColor(xml.attributes());
                return false;
            });
            return true;
        }
        return false;
    });
    // The first definition of an id is kept, as for the other kinds of style.
    if (!m_tableStyleDefinitions.contains(id))
        m_tableStyleDefinitions.insert(id, definition);
}

void Styles::readStyle(XmlPullReader &xml, const ThemeFonts *theme)
{
    const XmlPullReader::Attributes attributes = xml.attributes();
    const QStringView type = attribute(attributes, u"type");
    const QString id = attribute(attributes, u"styleId").toString();
    if (type == u"table" && !id.isEmpty()) {
        readTableStyle(xml, id, theme);
        return;
    }
    // An absent w:default has to mean no, whatever onOff() makes of an empty value.
    const bool isDefault = onOff(attribute(attributes, u"default")) && !attribute(attributes, u"default").isEmpty();
    Style style;
    walkElement(xml, [&](int depth) {
        if (depth != 1 || namespaceOf(xml) != Ns::W)
            return false;
        if (xml.name() == u"basedOn") {
            style.basedOn = attribute(xml.attributes(), u"val").toString();
        } else if (xml.name() == u"rPr") {
            readRunProps(xml, style.run, theme);
            return true;
        } else if (xml.name() == u"pPr") {
            readParaProps(xml, style.para);
            return true;
        }
        return false;
    });
    style.run.style.clear();
    style.para.style.clear();
    // Tested only after the walk, so that the reader has moved past the element even when the
    // style is dropped.
    if (id.isEmpty())
        return;
    if (type == u"character") {
        if (!m_characterStyles.contains(id))
            m_characterStyles.insert(id, style);
    } else if (type.isEmpty() || type == u"paragraph") {
        // A style without a type counts as a paragraph style; types not handled here are read and
        // dropped.
        if (!m_paragraphStyles.contains(id))
            m_paragraphStyles.insert(id, style);
        // The first style marked as default stays the default, even if others claim it later.
        if (isDefault && m_defaultParagraphStyle.isEmpty())
            m_defaultParagraphStyle = id;
    }
}

} // namespace docx
