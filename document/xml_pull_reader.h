// A pull reader over expat, with the part of QXmlStreamReader's interface
// the Office Open XML reader uses. Expat tokenizes several times faster,
// which counts on the tens of megabytes of XML a large document unpacks to.
//
// Expat reports what it finds through callbacks; the reader feeds it a slice
// of the input at a time and hands out the tokens that slice produced.
// Namespaces are resolved here (expat's own resolution costs it half again
// as much time): names are interned once per reader, with what they mean
// kept until the declarations in scope change; xmlns attributes are
// declarations, not attributes, and a prefix nobody declared is an error.
// Attribute values and text are decoded to UTF-16 as they are handed out.
// A document type declaration stops the reading (office parts never carry
// one, and entity tricks come through it).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct XML_ParserStruct;

class XmlPullReader
{
public:
    enum TokenType { NoToken, Invalid, StartElement, EndElement, Characters, DTD, EndDocument };

    // Sorts namespace URIs into the caller's own small numbers, once per
    // distinct name rather than at every tag.
    using NamespaceClassifier = int (*)(QStringView uri);

    struct Name {
        QString local;
        QString uri;
        int namespaceClass = 0;
    };

    class Attribute
    {
    public:
        QStringView name() const { return m_name->local; }
        QStringView namespaceUri() const { return m_name->uri; }
        int namespaceClass() const { return m_name->namespaceClass; }
        QStringView value() const { return m_value; }

    private:
        friend class XmlPullReader;
        const Name *m_name = nullptr;
        QString m_value;
    };

    // The attributes of the current start tag: a copy that stays valid
    // after the reader moves on (not after the reader is gone).
    class Attributes
    {
    public:
        const Attribute *begin() const { return m_items.cbegin(); }
        const Attribute *end() const { return m_items.cend(); }
        QStringView value(QStringView namespaceUri, QStringView name) const;

    private:
        friend class XmlPullReader;
        QVarLengthArray<Attribute, 6> m_items;
    };

    explicit XmlPullReader(const QByteArray &data = {}, NamespaceClassifier classify = nullptr);
    ~XmlPullReader();
    XmlPullReader(const XmlPullReader &) = delete;
    XmlPullReader &operator=(const XmlPullReader &) = delete;

    // The document is given whole to the constructor, or a slice at a
    // time: the source fills in the next slice, empty at the end, and
    // returns false when it cannot (its error then ends the reading).
    using Source = std::function<bool(QByteArray *slice, QString *error)>;
    void setSource(Source source) { m_source = std::move(source); }

    TokenType readNext();
    TokenType tokenType() const { return m_type; }
    bool atEnd() const { return m_type == Invalid || m_type == EndDocument; }

    // Of the current start or end tag.
    QStringView name() const;
    QStringView namespaceUri() const;
    // What the classifier made of namespaceUri(); 0 without one.
    int namespaceClass() const;
    Attributes attributes() const;
    // Of the current character data.
    QStringView text() const { return m_text; }

    // Reads on to the end of the element whose start tag is current.
    void skipCurrentElement();

    bool hasError() const { return m_type == Invalid; }
    QString errorString() const { return m_error; }
    qint64 lineNumber() const;
    void raiseError(const QString &message);

private:
    struct Token {
        TokenType type = NoToken;
        int name = -1;             // start and end tags
        size_t firstAttribute = 0; // start tags
        size_t attributeCount = 0;
        std::string utf8; // character data, decoded when handed out
    };
    struct RawAttribute {
        int name = -1;
        std::string value;
    };
    // A name as written, "prefix:local" or "local", with what it meant the
    // last time it was resolved.
    struct QualifiedName {
        std::string prefix;
        std::string local;
        bool declaration = false;    // xmlns="…" or xmlns:prefix="…"
        std::string declaredPrefix;  // of a declaration
        unsigned elementScope = ~0u; // the scope the element meaning is of
        int element = -1;
        unsigned attributeScope = ~0u;
        int attribute = -1;
    };
    struct Binding {
        std::string prefix; // empty for the default namespace
        size_t depth;       // of the element that declared it
    };
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    bool refill();
    int qualified(const char *written);
    int resolve(int qualifiedIndex, bool element);
    int nameFor(std::string_view uri, std::string_view local);
    void stop(const QString &reason);
    void undeclared(int qualifiedIndex);
    Token &push(TokenType type);

    void start(const char *name, const char **attributes);
    template<typename Body>
    static void guarded(void *data, Body &&body);
    static void onStart(void *data, const char *name, const char **attributes);
    static void onEnd(void *data, const char *name);
    static void onCharacters(void *data, const char *text, int length);
    static void onDoctype(void *data, const char *, const char *, const char *, int);

    XML_ParserStruct *m_parser = nullptr;
    QByteArray m_data;
    qsizetype m_fed = 0;
    Source m_source;
    bool m_sourceDone = false;
    bool m_finished = false; // expat has seen all of the input, or stopped

    // The tokens of the slice being handed out; the vectors keep their
    // storage from slice to slice.
    std::vector<Token> m_tokens;
    size_t m_tokenCount = 0;
    size_t m_next = 0;
    std::vector<RawAttribute> m_attributes;
    size_t m_attributeCount = 0;
    bool m_inCharacters = false; // the last token is character data still growing
    std::vector<int> m_open;     // names of the open elements, innermost last

    // Namespaces are resolved here rather than by expat: a name written
    // "w:p" is looked up once per distinct spelling, and its meaning kept
    // until the declarations in scope change.
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> m_qualifiedIndex;
    std::vector<QualifiedName> m_qualified;
    std::vector<Binding> m_bindings; // in the order declared, to undo them
    // Each prefix's URIs in scope, the innermost last: a lookup costs the
    // same however many declarations a document piles up.
    std::unordered_map<std::string, std::vector<std::string>, NameHash, std::equal_to<>> m_bound;
    unsigned m_scope = 0; // changes whenever a declaration comes into or goes out of scope
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> m_nameIndex; // "uri local" → m_names
    NamespaceClassifier m_classify = nullptr;
    std::deque<Name> m_names; // stable addresses: attributes point into it

    TokenType m_type = NoToken;
    const Token *m_current = nullptr;
    QString m_text;
    QString m_error;
    QString m_pendingError; // expat's, reported once the tokens before it are out
    QString m_stopReason;   // why a handler stopped expat
    bool m_stopped = false;
    std::exception_ptr m_exception; // thrown in a callback
};
