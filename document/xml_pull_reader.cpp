/*
 * Turns expat's callbacks into tokens that a caller pulls one at a time with readNext(). When the
 * buffered tokens are used up, refill() parses another slice and the callbacks append its tokens.
 * Tokens and attributes refer to names by index into tables that keep each name once, and prefixes
 * are resolved here from the declarations in force. An error waits in m_pendingError until the
 * tokens before it have been read. Exceptions and refusals inside a callback stop the parser and
 * surface after XML_Parse() returns.
 */
#include "document/xml_pull_reader.h"

#include <QObject>
#include <expat.h>

#include <utility>

namespace {

// Input handed to expat per call: the tokens of one slice are buffered.
constexpr qsizetype kSliceBytes = 256 * 1024;

// The prefix xml is bound to this without a declaration.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

} // namespace

// Both parts must match; an attribute written without a prefix is found with an empty namespace
// URI. An absent attribute gives an empty view.
QStringView XmlPullReader::Attributes::value(QStringView namespaceUri, QStringView name) const
{
    for (const Attribute &attribute : m_items) {
        if (attribute.name() == name && attribute.namespaceUri() == namespaceUri)
            return attribute.value();
    }
    return {};
}

// The parser is created without expat's own namespace handling, so names arrive as written, prefix
// included, and qualified() and resolve() take them apart.
XmlPullReader::XmlPullReader(const QByteArray &data, NamespaceClassifier classify)
    : m_parser(XML_ParserCreate(nullptr))
    , m_data(data)
    , m_classify(classify)
{
    if (!m_parser)
        throw std::bad_alloc();
    // The static callbacks get the reader back from this pointer, so the object must stay at its
    // address while it parses.
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &XmlPullReader::onStart, &XmlPullReader::onEnd);
    XML_SetCharacterDataHandler(m_parser, &XmlPullReader::onCharacters);
    XML_SetStartDoctypeDeclHandler(m_parser, &XmlPullReader::onDoctype);
}

XmlPullReader::~XmlPullReader()
{
    XML_ParserFree(m_parser);
}

XmlPullReader::TokenType XmlPullReader::readNext()
{
    if (atEnd())
        return m_type;
    // A loop, because a slice can end inside a long tag or comment and yield no token although
    // more input follows.
    while (m_next == m_tokenCount) {
        if (!refill()) {
            if (!m_pendingError.isEmpty()) {
                m_type = Invalid;
                m_error = m_pendingError;
            } else {
                m_type = EndDocument;
            }
            m_current = nullptr;
            m_text.clear();
            return m_type;
        }
    }
    // Points into the buffer that the next refill() reuses, so it holds only until the next
    // readNext().
    m_current = &m_tokens[m_next++];
    m_type = m_current->type;
    if (m_type == Characters)
        m_text = QString::fromUtf8(m_current->utf8.data(), qsizetype(m_current->utf8.size()));
    else
        m_text.clear();
    return m_type;
}

// Feeds expat the next slice; false when it has nothing more to give.
bool XmlPullReader::refill()
{
    // Only the counts go back to zero; the elements stay, so their strings' memory is used again.
    m_tokenCount = 0;
    m_next = 0;
    m_attributeCount = 0;
    // Text that runs across two slices therefore becomes two Characters tokens, and a caller that
    // wants all of it must join them.
    m_inCharacters = false;
    if (m_finished)
        return false;
    // A source is asked for more only when its last bytes have all been fed. False from it is an
    // error; an empty array marks the end.
    if (m_source && !m_sourceDone && m_fed == m_data.size()) {
        QString error;
        if (!m_source(&m_data, &error)) {
            m_finished = true;
            m_pendingError = error;
            return false;
        }
        m_fed = 0;
        m_sourceDone = m_data.isEmpty();
    }
    const qsizetype length = qMin(kSliceBytes, m_data.size() - m_fed);
    // Tells expat that the input is complete, so that it reports elements still open. 600 KiB held
    // in memory go in as 256, 256 and 88, the third being last; with a source, the last call is
    // the empty one after its final bytes.
    const bool last = m_fed + length == m_data.size() && (!m_source || m_sourceDone);
    const XML_Status status = XML_Parse(m_parser, m_data.constData() + m_fed, int(length), last);
    m_fed += length;
    // Tested before the status, because stopping for an exception also makes XML_Parse() report an
    // error.
    if (m_exception) {
        m_finished = true;
        std::rethrow_exception(std::exchange(m_exception, nullptr));
    }
    if (status == XML_STATUS_ERROR) {
        m_finished = true;
        const XML_Error code = XML_GetErrorCode(m_parser);
        // An abort comes from stop(), which has left its own reason; other errors use expat's
        // text.
        m_pendingError = code == XML_ERROR_ABORTED ? m_stopReason : QString::fromUtf8(XML_ErrorString(code));
    } else if (last) {
        m_finished = true;
    }
    // True without tokens means the caller should try again. Tokens from before an error or the
    // end are still handed out first.
    return m_tokenCount > 0 || !m_finished;
}

// Splits each written name once and remembers it: "a:b" gives prefix a and local name b. The split
// does not depend on declarations, so it holds for the whole document.
int XmlPullReader::qualified(const char *written)
{
    const std::string_view key(written);
    if (const auto found = m_qualifiedIndex.find(key); found != m_qualifiedIndex.end())
        return found->second;
    QualifiedName name;
    const size_t colon = key.find(':');
    if (colon == std::string_view::npos) {
        name.local = key;
    } else {
        name.prefix = key.substr(0, colon);
        name.local = key.substr(colon + 1);
    }
    // Plain xmlns leaves declaredPrefix empty, which is the key of the default namespace;
    // "xmlns:w" declares w.
    if (key == "xmlns") {
        name.declaration = true;
    } else if (name.prefix == "xmlns") {
        name.declaration = true;
        name.declaredPrefix = name.local;
    }
    const int index = int(m_qualified.size());
    m_qualified.push_back(std::move(name));
    m_qualifiedIndex.emplace(std::string(key), index);
    return index;
}

// The name a written one stands for where it is; -1 when its prefix is not
// declared. Attributes without a prefix are in no namespace, elements
// without one in the default namespace.
int XmlPullReader::resolve(int qualifiedIndex, bool element)
{
    QualifiedName &name = m_qualified[size_t(qualifiedIndex)];
    unsigned &scope = element ? name.elementScope : name.attributeScope;
    int &meaning = element ? name.element : name.attribute;
    // m_scope changes whenever a declaration comes into or goes out of force, so an equal number
    // means that the remembered answer still holds. Elements and attributes have separate answers
    // because they treat a missing prefix differently.
    if (scope == m_scope)
        return meaning;
    std::string_view uri;
    if (name.prefix == "xml") {
        uri = kXmlNamespace;
    } else if (!name.prefix.empty() || element) {
        // The innermost declaration is at the back of the list. With none in force, an element
        // without a prefix gets an empty URI.
        const auto bound = m_bound.find(name.prefix);
        if (bound != m_bound.end() && !bound->second.empty())
            uri = bound->second.back();
        else if (!name.prefix.empty())
            return -1;
    }
    meaning = nameFor(uri, name.local);
    scope = m_scope;
    return meaning;
}

// Prefixes do not count here: "a:p" and "b:p" bound to one URI share an index. The classifier thus
// runs once for each distinct name.
int XmlPullReader::nameFor(std::string_view uri, std::string_view local)
{
    std::string key;
    key.reserve(uri.size() + 1 + local.size());
    key.append(uri).append(1, ' ').append(local); // a URI holds no space
    if (const auto found = m_nameIndex.find(key); found != m_nameIndex.end())
        return found->second;
    Name name;
    name.uri = QString::fromUtf8(uri.data(), qsizetype(uri.size()));
    name.local = QString::fromUtf8(local.data(), qsizetype(local.size()));
    if (m_classify)
        name.namespaceClass = m_classify(name.uri);
    const int index = int(m_names.size());
    m_names.push_back(std::move(name));
    m_nameIndex.emplace(std::move(key), index);
    return index;
}

// XML_FALSE makes the stop final, and XML_Parse() then fails with XML_ERROR_ABORTED. m_stopped
// keeps guarded() from acting on callbacks that still arrive.
void XmlPullReader::stop(const QString &reason)
{
    m_stopReason = reason;
    m_stopped = true;
    XML_StopParser(m_parser, XML_FALSE);
}

// A reused slot still holds an old token, so its fields are reset. Ending the text run here makes
// characters after a tag start a token of their own.
XmlPullReader::Token &XmlPullReader::push(TokenType type)
{
    m_inCharacters = false;
    if (m_tokenCount == m_tokens.size())
        m_tokens.emplace_back();
    Token &token = m_tokens[m_tokenCount++];
    token.type = type;
    token.name = -1;
    token.attributeCount = 0;
    token.utf8.clear();
    return token;
}

// Exceptions must not cross expat's C frames: a callback that runs out of
// memory stops the parser, and the exception is thrown again from refill().
template<typename Body>
void XmlPullReader::guarded(void *data, Body &&body)
{
    auto *reader = static_cast<XmlPullReader *>(data);
    // Expat may still report the end of an empty tag it was stopped in.
    if (reader->m_stopped)
        return;
    try {
        body(reader);
    } catch (...) {
        reader->m_exception = std::current_exception();
        // The reason may be empty, as refill() throws the exception before it would read it.
        reader->stop({});
    }
}

void XmlPullReader::onStart(void *data, const char *name, const char **attributes)
{
    guarded(data, [&](XmlPullReader *reader) { reader->start(name, attributes); });
}

void XmlPullReader::start(const char *name, const char **attributes)
{
    // The depth this element will have once it is open; onEnd() uses it to find the declarations
    // to undo.
    const size_t depth = m_open.size() + 1;
    // Each attribute's name looked up once; the element's own declarations
    // count for its name and attributes.
    QVarLengthArray<int, 8> written;
    // Expat passes name and value in turn, ended by a null. Declarations are gathered in a pass of
    // their own because a prefix may be used earlier in the tag than it is declared.
    for (const char **pair = attributes; pair[0]; pair += 2) {
        written.append(qualified(pair[0]));
        const QualifiedName &attributeName = m_qualified[size_t(written.last())];
        if (attributeName.declaration) {
            m_bound[attributeName.declaredPrefix].push_back(pair[1]);
            m_bindings.push_back({attributeName.declaredPrefix, depth});
            ++m_scope;
        }
    }
    // Resolved before anything of the tag is handed out.
    QVarLengthArray<std::pair<int, const char *>, 8> resolved; // name, value
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (m_qualified[size_t(written[i])].declaration)
            continue; // a declaration, not an attribute
        const int meaning = resolve(written[i], false);
        if (meaning < 0)
            return undeclared(written[i]);
        // Values sit at odd places: attribute 1 has its value at attributes[3].
        resolved.append({meaning, attributes[2 * i + 1]});
    }
    const int element = qualified(name);
    const int meaning = resolve(element, true);
    if (meaning < 0)
        return undeclared(element);

    Token &token = push(StartElement);
    token.name = meaning;
    m_open.push_back(meaning);
    // The tokens of a slice share one attribute array: after a first tag with two attributes, the
    // next tag's start at 2.
    token.firstAttribute = m_attributeCount;
    token.attributeCount = size_t(resolved.size());
    for (const auto &[attributeName, value] : resolved) {
        if (m_attributeCount == m_attributes.size())
            m_attributes.emplace_back();
        RawAttribute &attribute = m_attributes[m_attributeCount++];
        attribute.name = attributeName;
        // Copied, as expat's strings last only for the callback.
        attribute.value.assign(value);
    }
}

void XmlPullReader::undeclared(int qualifiedIndex)
{
    stop(QObject::tr("the namespace prefix %1 is not declared")
             .arg(QString::fromStdString(m_qualified[size_t(qualifiedIndex)].prefix)));
}

void XmlPullReader::onEnd(void *data, const char *)
{
    // Expat only reports an end tag that matches the open element's start.
    guarded(data, [](XmlPullReader *reader) {
        // The index resolved at the start tag is used again, so an end tag needs no lookup.
        const int open = reader->m_open.back();
        const size_t depth = reader->m_open.size();
        reader->m_open.pop_back();
        reader->push(EndElement).name = open;
        bool changed = false;
        // Drops each declaration made by the element being closed, which uncovers any outer one
        // for the same prefix.
        while (!reader->m_bindings.empty() && reader->m_bindings.back().depth == depth) {
            reader->m_bound[reader->m_bindings.back().prefix].pop_back();
            reader->m_bindings.pop_back();
            changed = true;
        }
        if (changed)
            ++reader->m_scope;
    });
}

void XmlPullReader::onCharacters(void *data, const char *text, int length)
{
    guarded(data, [&](XmlPullReader *reader) {
        // Expat hands character data over in pieces (at line ends, around
        // references): one token gathers them.
        if (!reader->m_inCharacters) {
            reader->push(Characters);
            reader->m_inCharacters = true;
        }
        reader->m_tokens[reader->m_tokenCount - 1].utf8.append(text, size_t(length));
    });
}

void XmlPullReader::onDoctype(void *data, const char *, const char *, const char *, int)
{
    guarded(data, [](XmlPullReader *reader) {
        // The token goes in before the stop, so the caller reads DTD first and gets the error from
        // the following readNext().
        reader->push(DTD);
        reader->stop(QObject::tr("document type declarations are not allowed"));
    });
}

QStringView XmlPullReader::name() const
{
    return m_current && m_current->name >= 0 ? QStringView(m_names[size_t(m_current->name)].local) : QStringView();
}

QStringView XmlPullReader::namespaceUri() const
{
    return m_current && m_current->name >= 0 ? QStringView(m_names[size_t(m_current->name)].uri) : QStringView();
}

int XmlPullReader::namespaceClass() const
{
    return m_current && m_current->name >= 0 ? m_names[size_t(m_current->name)].namespaceClass : 0;
}

// Decodes the values anew on each call, and must be called before the next readNext(), which may
// reuse the raw ones. The result keeps its own values but points to names in the reader, so it
// must not outlive it.
XmlPullReader::Attributes XmlPullReader::attributes() const
{
    Attributes result;
    if (!m_current || m_type != StartElement)
        return result;
    result.m_items.reserve(qsizetype(m_current->attributeCount));
    for (size_t i = 0; i < m_current->attributeCount; ++i) {
        const RawAttribute &raw = m_attributes[m_current->firstAttribute + i];
        Attribute attribute;
        attribute.m_name = &m_names[size_t(raw.name)];
        attribute.m_value = QString::fromUtf8(raw.value.data(), qsizetype(raw.value.size()));
        result.m_items.append(std::move(attribute));
    }
    return result;
}

// Leaves the reader on the matching end tag: for an element holding one empty child, the depth
// goes 1, 2, 1, 0. An error or the end of the input also ends the loop; on any token but a start
// tag nothing is read.
void XmlPullReader::skipCurrentElement()
{
    if (m_type != StartElement)
        return;
    int depth = 1;
    while (depth > 0 && !atEnd()) {
        switch (readNext()) {
        case StartElement:
            ++depth;
            break;
        case EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
}

// This is expat's position, which can be ahead of the current token because a slice is parsed
// before its tokens are handed out.
qint64 XmlPullReader::lineNumber() const
{
    return qint64(XML_GetCurrentLineNumber(m_parser));
}

// Lets the caller fail the document for its own reasons; m_finished keeps refill() from feeding
// expat again.
void XmlPullReader::raiseError(const QString &message)
{
    m_type = Invalid;
    m_error = message;
    m_current = nullptr;
    m_text.clear();
    m_finished = true;
}
