/*
 * Scans the page once, from tag to tag, with a stack of the open elements that count towards
 * depth. A start tag met while the stack is full is cut out and tallied by name, and the tally
 * lets a later end tag of that name be cut as well. Kept text is copied to the output only when
 * something is cut, so a page within the bound comes back as it was. Raw text, comments and
 * declarations are jumped over, so a '<' inside them opens nothing.
 */
#include "document/html_nesting_limit.h"

#include <QHash>

#include <array>
#include <string_view>
#include <vector>

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// ASCII only, so the bytes of multi-byte UTF-8 characters pass through unchanged.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

template<size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N> &names)
{
    for (const std::string_view candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

// Elements that never hold others, and those whose end tag may be left out
// (the parser closes them by itself when a sibling or the parent begins).
constexpr std::array<std::string_view, 40> kUncounted{
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame",    "hr",       "image",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track",    "wbr",      "html",
    "head", "body",  "p",        "li",      "dt",   "dd",    "option", "optgroup", "rb",       "rt",
    "rtc",  "rp",    "tr",       "td",      "th",   "thead", "tbody",  "tfoot",    "colgroup", "caption",
};

// Their contents are text up to their own end tag.
constexpr std::array<std::string_view, 7> kRawText{"script", "style", "textarea", "title", "xmp", "iframe", "noembed"};

// A second one closes the first instead of nesting in it.
constexpr std::array<std::string_view, 5> kNoSelfNesting{"a", "nobr", "button", "form", "select"};

constexpr std::array<std::string_view, 6> kHeadings{"h1", "h2", "h3", "h4", "h5", "h6"};

// Long enough for any element the parser knows; a longer name is still
// one element, told apart from others by its first letters.
constexpr qsizetype kMaxName = 32;

// An element on the stack. Uncounted and raw text elements are never put there.
struct Open {
    QByteArray name;
    bool foreign; // svg or math: a self-closing tag opens nothing there
};

// Serves one run: the stack, the tallies and the output carry over from tag to tag and are not
// reset.
class Limiter
{
public:
    Limiter(const QByteArray &page, int maxDepth)
        : m_page(page)
        , m_maxDepth(maxDepth)
    { }

    QByteArray run()
    {
        const qsizetype size = m_page.size();
        qsizetype at = 0;
        // Each handler returns a position past the '<' it was given, so the scan always advances.
        // A '<' as the last byte has nothing after it and ends the loop.
        while ((at = m_page.indexOf('<', at)) >= 0 && at + 1 < size) {
            const char next = m_page.at(at + 1);
            if (isLetter(next))
                at = startTag(at);
            else if (next == '/' && at + 2 < size && isLetter(m_page.at(at + 2)))
                at = endTag(at);
            else if (next == '!' || next == '?')
                at = markupDeclaration(at);
            else
                ++at;
        }
        // Every cut moves m_copiedUpTo past a tag, so zero means that nothing was cut.
        if (m_copiedUpTo == 0)
            return m_page;
        // The text after the last cut has not been copied yet.
        m_out.append(QByteArrayView(m_page).sliced(m_copiedUpTo));
        return m_out;
    }

private:
    // Comments, the doctype, CDATA sections and bogus comments.
    qsizetype markupDeclaration(qsizetype at) const
    {
        const QByteArrayView rest = QByteArrayView(m_page).sliced(at);
        // Gives the position just past `close`, or the page's end when it is missing, so an
        // unclosed comment takes in the rest of the page.
        const auto after = [&](const char *close, qsizetype from) {
            const qsizetype end = m_page.indexOf(close, at + from);
            return end < 0 ? m_page.size() : end + qsizetype(std::string_view(close).size());
        };
        if (rest.startsWith("<!--"))
            return after("-->", 4);
        if (rest.startsWith("<![CDATA["))
            return after("]]>", 9);
        return after(">", 2);
    }

    QByteArray nameAt(qsizetype begin, qsizetype *end) const
    {
        QByteArray name;
        qsizetype i = begin;
        for (; i < m_page.size(); ++i) {
            const char c = m_page.at(i);
            if (isSpace(c) || c == '/' || c == '>')
                break;
            // The loop runs on past the length cap without storing, so `end` is still the name's
            // real end and attribute scanning starts in the right place.
            if (name.size() < kMaxName)
                name += lower(c);
        }
        *end = i;
        return name;
    }

    // The '>' that ends a tag whose name ends at `from`, past quoted
    // attribute values; the page's end when there is none.
    qsizetype tagEnd(qsizetype from) const
    {
        const qsizetype size = m_page.size();
        qsizetype i = from;
        while (i < size) {
            const char c = m_page.at(i);
            if (c == '>')
                return i;
            ++i;
            // A quote opens a value only after '='. In <a title="x>y"> the first '>' is skipped as
            // part of the value and the last one ends the tag.
            if (c != '=')
                continue;
            while (i < size && isSpace(m_page.at(i)))
                ++i;
            if (i < size && (m_page.at(i) == '"' || m_page.at(i) == '\'')) {
                const qsizetype close = m_page.indexOf(m_page.at(i), i + 1);
                i = close < 0 ? size : close + 1;
            }
        }
        return size;
    }

    // Where "</name" next begins, in any case; the page's end when it
    // never does.
    qsizetype rawTextEnd(qsizetype from, const QByteArray &name) const
    {
        for (qsizetype at = m_page.indexOf("</", from); at >= 0; at = m_page.indexOf("</", at + 2)) {
            const qsizetype end = at + 2 + name.size();
            if (end > m_page.size())
                break;
            if (qstrnicmp(m_page.constData() + at + 2, name.constData(), size_t(name.size())) != 0)
                continue;
            // The name must end here too: "</scripts>" does not close a script.
            if (end == m_page.size() || isSpace(m_page.at(end)) || m_page.at(end) == '/' || m_page.at(end) == '>')
                return at;
        }
        return m_page.size();
    }

    bool inForeign() const { return m_foreign > 0; }

    // Shrinks the stack to `index` elements, so the element at `index` goes as well. Elements must
    // leave through here to keep m_foreign equal to the number of svg and math entries on the
    // stack.
    void popTo(qsizetype index)
    {
        while (qsizetype(m_stack.size()) > index) {
            if (m_stack.back().foreign)
                --m_foreign;
            m_stack.pop_back();
        }
    }

    // Searches from the innermost element outwards; -1 when none has the name.
    qsizetype find(const QByteArray &name) const
    {
        for (qsizetype i = qsizetype(m_stack.size()) - 1; i >= 0; --i) {
            if (m_stack[size_t(i)].name == name)
                return i;
        }
        return -1;
    }

    // Copies what lies between the previous cut and `begin`, then skips to `end`. Cuts must come
    // in page order, or the length would be negative. With a depth of 1, <div><span>x</span></div>
    // is cut at 5 to 11 and 12 to 19, which leaves <div>x</div>.
    void drop(qsizetype begin, qsizetype end)
    {
        m_out.append(QByteArrayView(m_page).sliced(m_copiedUpTo, begin - m_copiedUpTo));
        m_copiedUpTo = end;
    }

    qsizetype startTag(qsizetype at)
    {
        qsizetype nameEnd = 0;
        const QByteArray name = nameAt(at + 1, &nameEnd);
        const qsizetype close = tagEnd(nameEnd);
        // `close` is the page's size when the tag never ends, so one past it has to be capped.
        const qsizetype end = qMin(close + 1, m_page.size());
        const std::string_view view(name.constData(), size_t(name.size()));
        // The scan resumes at the "</" itself. The end tag found there matches nothing, because
        // these names are neither stacked nor tallied.
        if (isOneOf(view, kRawText))
            return rawTextEnd(end, name);
        if (view == "plaintext")
            return m_page.size();
        if (isOneOf(view, kUncounted))
            return end;
        // Outside svg and math the slash has no effect in HTML: <div/> opens a div and is counted.
        const bool selfClosing = close < m_page.size() && close > nameEnd && m_page.at(close - 1) == '/';
        if (selfClosing && inForeign())
            return end;
        // Implied closings come before the depth check, so an <a> that replaces an open <a> still
        // fits when the stack is full.
        if (isOneOf(view, kNoSelfNesting)) {
            if (const qsizetype open = find(name); open >= 0)
                popTo(open);
        } else if (isOneOf(view, kHeadings) && !m_stack.empty()) {
            // Only a heading directly on top is closed, whatever its level: an h2 right inside an
            // h1 ends the h1.
            const QByteArray &top = m_stack.back().name;
            if (isOneOf(std::string_view(top.constData(), size_t(top.size())), kHeadings))
                popTo(qsizetype(m_stack.size()) - 1);
        }
        // The stack never grows beyond m_maxDepth, which also bounds the cost of find().
        if (qsizetype(m_stack.size()) >= m_maxDepth) {
            ++m_dropped[name];
            drop(at, end);
            return end;
        }
        const bool foreign = view == "svg" || view == "math";
        m_stack.push_back({name, foreign});
        if (foreign)
            ++m_foreign;
        return end;
    }

    qsizetype endTag(qsizetype at)
    {
        qsizetype nameEnd = 0;
        const QByteArray name = nameAt(at + 2, &nameEnd);
        const qsizetype end = qMin(tagEnd(nameEnd) + 1, m_page.size());
        // Tags that were cut are paired first, without touching the stack. With a depth of 1,
        // <div><div>a</div>b</div> loses its inner pair; if the first </div> closed the kept div
        // instead, "b" would be counted as outside it.
        if (const auto dropped = m_dropped.find(name); dropped != m_dropped.end() && *dropped > 0) {
            --*dropped;
            drop(at, end);
            return end;
        }
        // Elements left open above the match are closed with it; an end tag that matches nothing
        // stays in the page and changes no depth.
        if (const qsizetype open = find(name); open >= 0)
            popTo(open);
        return end;
    }

    // A reference, so the page must outlive the Limiter.
    const QByteArray &m_page;
    const int m_maxDepth;
    std::vector<Open> m_stack;
    int m_foreign = 0;
    QHash<QByteArray, int> m_dropped; // start tags taken out whose end tags are still to come
    QByteArray m_out;
    // Input before this offset has been copied to m_out or cut.
    qsizetype m_copiedUpTo = 0;
};

} // namespace

QByteArray limitHtmlNesting(const QByteArray &utf8, int maxDepth)
{
    // A bound of zero or less is raised to one, so an outermost element can always stay.
    return Limiter(utf8, qMax(1, maxDepth)).run();
}
