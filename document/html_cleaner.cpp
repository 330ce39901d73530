/*
 * Parses a page with Gumbo and writes it again as the smaller HTML that Qt's rich text reads, with
 * the CSS gathered separately. cleanHtml() limits the nesting, parses, collects the head's styles
 * and then lets Writer walk the body. For each HTML element mappingFor() picks a treatment, which
 * Writer may change for deeply nested tables; the start tag goes out before the children and the
 * end tag after them. Gumbo hands out decoded text, so text and attribute values are escaped again
 * on the way, while CSS is not.
 */
#include "document/html_cleaner.h"

#include "document/html_nesting_limit.h"
#include "document/table_nesting.h"

#include <gumbo.h>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

enum class Treatment {
    Keep,   // written with its own name
    Rename, // written as another element Qt knows
    Unwrap, // its children are written, the element itself is not
    Drop,   // neither it nor anything inside it is text
};

// The name has to outlive the walk, since it is kept for the end tag; the string literals used
// here do.
struct Mapping {
    Treatment treatment;
    const char *name; // for Rename
};

// How each element reaches Qt. Elements not listed here are unwrapped.
Mapping mappingFor(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_I:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_VAR:
        return {Treatment::Keep, nullptr};

    // Block elements: unwrapping them would run their text into the text around them.
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
        return {Treatment::Rename, "div"};
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_MENU:
        return {Treatment::Rename, "ul"};
    // White space and line breaks matter in these, and a pre keeps them.
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_XMP:
        return {Treatment::Rename, "pre"};
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_STRIKE:
        return {Treatment::Rename, "s"};
    case GUMBO_TAG_INS:
        return {Treatment::Rename, "u"};
    case GUMBO_TAG_TEXTAREA:
        return {Treatment::Rename, "span"};

    // A style element is listed here too, but Writer::visit() takes its text for the CSS before
    // asking for a mapping.
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_VIDEO:
        return {Treatment::Drop, nullptr};
    default:
        return {Treatment::Unwrap, nullptr};
    }
}

// Attributes that carry formatting, a link or a picture in Qt's reading.
// Pictures load only from data: URLs (html_reader.cpp).
constexpr std::array<std::string_view, 25> kKeptAttributes{
    "align", "alt",   "bgcolor", "border", "cellpadding", "cellspacing", "class",   "color", "colspan",
    "dir",   "face",  "height",  "href",   "id",          "name",        "rowspan", "size",  "src",
    "start", "style", "title",   "type",   "valign",      "value",       "width",
};

// Compares the exact name, which Gumbo has put in lower case for HTML. What is not listed is left
// out, event handlers such as onclick among them.
bool isKeptAttribute(const char *name)
{
    const std::string_view view(name);
    for (const std::string_view kept : kKeptAttributes) {
        if (view == kept)
            return true;
    }
    return false;
}

void appendEscaped(QByteArray &out, const char *text, bool inAttribute)
{
    // Start of the stretch not yet copied. For a<b the loop appends the a and the entity when it
    // meets the '<' and moves `run` to the b, which the append after the loop writes.
    const char *run = text;
    for (const char *at = text; *at; ++at) {
        const char *entity = nullptr;
        switch (*at) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = inAttribute ? "&quot;" : nullptr;
            break;
        default:
            break;
        }
        if (entity) {
            out.append(run, at - run);
            out.append(entity);
            run = at + 1;
        }
    }
    out.append(run);
}

// `name` is the tag to write, which for a renamed element differs from the element's own; its kept
// attributes are carried over all the same. Values go between double quotes, so quotes inside them
// must be escaped.
void appendStartTag(QByteArray &out, const char *name, const GumboElement &element)
{
    out += '<';
    out += name;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
        if (!isKeptAttribute(attribute->name))
            continue;
        out += ' ';
        out += attribute->name;
        out += "=\"";
        appendEscaped(out, attribute->value, true);
        out += '"';
    }
    out += '>';
}

// The void elements among those mappingFor() keeps. HTML's other void elements are dropped or
// unwrapped, so they need no entry here.
bool isVoid(GumboTag tag)
{
    return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG;
}

void collectText(const GumboNode *node, QByteArray &out)
{
    // `node` must be an element. Its direct text is enough, as a style element holds nothing else,
    // and it is left unescaped because it is CSS and not markup.
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
            out += child->v.text.text;
    }
}

// Walks the tree with a stack of its own: the HTML5 rules put no bound on
// nesting, and a page can nest far deeper than the call stack reaches.
class Writer
{
public:
    explicit Writer(QByteArray &out, QByteArray &css)
        : m_out(out)
        , m_css(css)
    { }

    void write(const GumboNode *root)
    {
        // The root gets no end tag here, because cleanHtml() writes the body's tags itself.
        m_stack.push_back({root, 0, nullptr, Table::None});
        while (!m_stack.empty()) {
            Step &step = m_stack.back();
            const GumboVector &children = step.node->v.element.children;
            if (step.next < children.length) {
                // `next` moves on before the call, because visit() may push to m_stack, which can
                // reallocate and leave `step` dangling. Hence the jump back to the top, where the
                // reference is taken anew.
                visit(static_cast<const GumboNode *>(children.data[step.next++]));
                continue;
            }
            // Null for the root and for unwrapped elements, which have no tag to close.
            if (step.closing) {
                m_out += "</";
                m_out += step.closing;
                m_out += '>';
            }
            // The table's contents are done, so what visit() counted is taken back and a following
            // sibling sees the depth from before.
            if (step.table == Table::Kept)
                --m_keptTables;
            else if (step.table == Table::Flattened)
                --m_flattenedTables;
            m_stack.pop_back();
        }
    }

private:
    enum class Table : quint8 { None, Kept, Flattened };

    struct Step {
        const GumboNode *node;
        unsigned next;
        const char *closing; // the end tag written after the children
        Table table;         // a table element, and how it was written
    };

    // Tables nested too deeply become blocks: the table itself and each
    // cell a div, its rows and row groups unwrapped.
    Mapping flattened(GumboTag tag, const Mapping &mapping) const
    {
        // Once a table is flattened, those inside it are too, so rows and cells follow their own
        // table. With the limit reached, the next table and its cells become divs; after its end
        // the outer table's cells are kept again.
        if (m_flattenedTables == 0 && !(tag == GUMBO_TAG_TABLE && m_keptTables >= kMaxTableNesting))
            return mapping;
        switch (tag) {
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
            return {Treatment::Rename, "div"};
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT:
            return {Treatment::Unwrap, nullptr};
        default:
            return mapping;
        }
    }

    // Writes a node's opening part and leaves its children to write() by pushing a step. A return
    // before the push skips the whole subtree.
    void visit(const GumboNode *node)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            appendEscaped(m_out, node->v.text.text, false);
            return;
        case GUMBO_NODE_ELEMENT:
            break;
        default: // comments, and templates whose contents are inert
            return;
        }
        const GumboElement &element = node->v.element;
        // Has to come before the mapping, which would drop it. Body styles are added after the
        // head's in the order met, so later rules stay later in the cascade.
        if (element.tag == GUMBO_TAG_STYLE) {
            collectText(node, m_css);
            m_css += '\n';
            return;
        }
        // Only HTML elements are Qt's; SVG and MathML elements are dropped
        // whole at their root.
        const Mapping mapping = element.tag_namespace == GUMBO_NAMESPACE_HTML
                                    ? flattened(element.tag, mappingFor(element.tag))
                                    : Mapping{Treatment::Drop, nullptr};
        const char *name = nullptr;
        switch (mapping.treatment) {
        case Treatment::Drop:
            return;
        case Treatment::Unwrap:
            break;
        case Treatment::Keep:
            // Gumbo's own static lower-case name, so the pointer can be stored in the step.
            name = gumbo_normalized_tagname(element.tag);
            break;
        case Treatment::Rename:
            name = mapping.name;
            break;
        }
        if (name) {
            appendStartTag(m_out, name, element);
            if (isVoid(element.tag))
                return;
        }
        Table table = Table::None;
        // Counted before the children are visited, so that a nested table sees this one. `table`
        // remembers which counter was raised, for write() to lower the same one.
        if (element.tag == GUMBO_TAG_TABLE && element.tag_namespace == GUMBO_NAMESPACE_HTML) {
            table = mapping.treatment == Treatment::Keep ? Table::Kept : Table::Flattened;
            ++(table == Table::Kept ? m_keptTables : m_flattenedTables);
        }
        m_stack.push_back({node, 0, name, table});
    }

    QByteArray &m_out;
    QByteArray &m_css;
    std::vector<Step> m_stack;
    int m_keptTables = 0;      // tables open in the output
    int m_flattenedTables = 0; // tables open that were written as blocks
};

const GumboNode *bodyOf(const GumboNode *html)
{
    const GumboVector &children = html->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        // A frameset page has a frameset where others have a body.
        if (child->type == GUMBO_NODE_ELEMENT
            && (child->v.element.tag == GUMBO_TAG_BODY || child->v.element.tag == GUMBO_TAG_FRAMESET))
            return child;
    }
    return nullptr;
}

// The styles in the head, which the body's walk never reaches.
void collectHeadStyles(const GumboNode *html, QByteArray &css)
{
    const GumboVector &children = html->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type != GUMBO_NODE_ELEMENT || child->v.element.tag != GUMBO_TAG_HEAD)
            continue;
        const GumboVector &inHead = child->v.element.children;
        // Looks at the head's direct children; a style inside another element there, such as a
        // noscript, is passed over.
        for (unsigned j = 0; j < inHead.length; ++j) {
            const auto *node = static_cast<const GumboNode *>(inHead.data[j]);
            if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_STYLE) {
                collectText(node, css);
                css += '\n';
            }
        }
    }
}

} // namespace

CleanHtml cleanHtml(const QByteArray &utf8)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // parse errors are not reported; keeping them costs time and memory
    // The deleter needs the options of the parse, as they carry the allocator. It holds them by
    // reference, so `options` has to be declared before `output`.
    const auto destroy = [&options](GumboOutput *output) { gumbo_destroy_output(&options, output); };
    // Must outlive `output`, as Gumbo's tree keeps pointers into the source text.
    const QByteArray page = limitHtmlNesting(utf8);
    const std::unique_ptr<GumboOutput, decltype(destroy)> output(
        gumbo_parse_with_options(&options, page.constData(), size_t(page.size())), destroy);

    QByteArray html;
    QByteArray css;
    // A first guess from the input size; escaping can make the result longer.
    html.reserve(utf8.size());
    html += "<html>";
    const GumboNode *root = output ? output->root : nullptr;
    // Without a usable tree the result is an empty document rather than an error.
    const GumboNode *body = root && root->type == GUMBO_NODE_ELEMENT ? bodyOf(root) : nullptr;
    if (body) {
        collectHeadStyles(root, css);
        // Written here and not by Writer, so that the body's own attributes, such as bgcolor, are
        // kept.
        appendStartTag(html, "body", body->v.element);
        Writer(html, css).write(body);
    } else {
        html += "<body>";
    }
    html += "</body></html>";
    return {QString::fromUtf8(html), QString::fromUtf8(css)};
}
