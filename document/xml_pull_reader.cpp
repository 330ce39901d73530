#include "document/xml_pull_reader.h"

#include <QObject>
#include <expat.h>

#include <cstring>
#include <utility>

namespace {

// Input handed to expat per call: the tokens of one slice are buffered.
constexpr qsizetype kSliceBytes = 256 * 1024;

// Expat joins a name's namespace and local name with this character.
constexpr char kNamespaceSeparator = '\x01';

} // namespace

QStringView XmlPullReader::Attributes::value(QStringView namespaceUri, QStringView name) const
{
    for (const Attribute &attribute : m_items) {
        if (attribute.name() == name && attribute.namespaceUri() == namespaceUri)
            return attribute.value();
    }
    return {};
}

size_t XmlPullReader::NameHash::operator()(std::string_view text) const
{
    quint64 tail = 0;
    const size_t taken = qMin<size_t>(sizeof tail, text.size());
    std::memcpy(&tail, text.data() + text.size() - taken, taken);
    return size_t((tail ^ (quint64(text.size()) << 56)) * 0x9E3779B97F4A7C15ull >> 7);
}

XmlPullReader::XmlPullReader(const QByteArray &data, NamespaceClassifier classify)
    : m_parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator))
    , m_data(data)
    , m_classify(classify)
{
    if (!m_parser)
        throw std::bad_alloc();
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &XmlPullReader::onStart, &XmlPullReader::onEnd);
    XML_SetCharacterDataHandler(m_parser, &XmlPullReader::onCharacters);
    XML_SetStartDoctypeDeclHandler(m_parser, &XmlPullReader::onDoctype);
}

XmlPullReader::~XmlPullReader()
{
    XML_ParserFree(m_parser);
}

void XmlPullReader::addData(const QByteArray &data)
{
    m_data += data;
}

XmlPullReader::TokenType XmlPullReader::readNext()
{
    if (atEnd())
        return m_type;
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
    m_tokenCount = 0;
    m_next = 0;
    m_attributeCount = 0;
    m_inCharacters = false;
    if (m_finished)
        return false;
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
    const bool last = m_fed + length == m_data.size() && (!m_source || m_sourceDone);
    const XML_Status status = XML_Parse(m_parser, m_data.constData() + m_fed, int(length), last);
    m_fed += length;
    if (m_exception) {
        m_finished = true;
        std::rethrow_exception(std::exchange(m_exception, nullptr));
    }
    if (status == XML_STATUS_ERROR) {
        m_finished = true;
        const XML_Error code = XML_GetErrorCode(m_parser);
        // A stop from the doctype handler: the DTD token says why.
        if (code != XML_ERROR_ABORTED)
            m_pendingError = QString::fromUtf8(XML_ErrorString(code));
        else
            m_pendingError = QObject::tr("document type declarations are not allowed");
    } else if (last) {
        m_finished = true;
    }
    return m_tokenCount > 0 || !m_finished;
}

int XmlPullReader::intern(const char *expatName)
{
    const std::string_view key(expatName);
    if (const auto found = m_nameIndex.find(key); found != m_nameIndex.end())
        return found->second;
    Name name;
    const size_t separator = key.find(kNamespaceSeparator);
    if (separator == std::string_view::npos) {
        name.local = QString::fromUtf8(key.data(), qsizetype(key.size()));
    } else {
        name.uri = QString::fromUtf8(key.data(), qsizetype(separator));
        name.local = QString::fromUtf8(key.data() + separator + 1, qsizetype(key.size() - separator - 1));
    }
    if (m_classify)
        name.namespaceClass = m_classify(name.uri);
    const int index = int(m_names.size());
    m_names.push_back(std::move(name));
    m_nameIndex.emplace(std::string(key), index);
    return index;
}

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
template <typename Body>
void XmlPullReader::guarded(void *data, Body &&body)
{
    auto *reader = static_cast<XmlPullReader *>(data);
    try {
        body(reader);
    } catch (...) {
        reader->m_exception = std::current_exception();
        XML_StopParser(reader->m_parser, XML_FALSE);
    }
}

void XmlPullReader::onStart(void *data, const char *name, const char **attributes)
{
    guarded(data, [&](XmlPullReader *reader) { reader->start(name, attributes); });
}

void XmlPullReader::start(const char *name, const char **attributes)
{
    XmlPullReader *reader = this;
    Token &token = reader->push(StartElement);
    token.name = reader->intern(name);
    m_open.push_back(token.name);
    token.firstAttribute = reader->m_attributeCount;
    for (const char **pair = attributes; pair[0]; pair += 2) {
        if (reader->m_attributeCount == reader->m_attributes.size())
            reader->m_attributes.emplace_back();
        RawAttribute &attribute = reader->m_attributes[reader->m_attributeCount++];
        attribute.name = reader->intern(pair[0]);
        attribute.value.assign(pair[1]);
        ++token.attributeCount;
    }
}

void XmlPullReader::onEnd(void *data, const char *)
{
    // Expat only reports an end tag that matches the open element's start.
    guarded(data, [](XmlPullReader *reader) {
        const int open = reader->m_open.back();
        reader->m_open.pop_back();
        reader->push(EndElement).name = open;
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
        reader->push(DTD);
        XML_StopParser(reader->m_parser, XML_FALSE);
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

qint64 XmlPullReader::lineNumber() const
{
    return qint64(XML_GetCurrentLineNumber(m_parser));
}

void XmlPullReader::raiseError(const QString &message)
{
    m_type = Invalid;
    m_error = message;
    m_current = nullptr;
    m_text.clear();
    m_finished = true;
}
