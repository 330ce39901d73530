#include "document/html_reader.h"

#include "document/html_cleaner.h"
#include "document/plain_text_reader.h"

#include <QUrl>
#include <QVariant>

#include <memory>

namespace {

// Far enough for a head with a few scripts or styles before its meta tags.
constexpr qsizetype kCharsetScanBytes = 4096;
constexpr qsizetype kMaxCharsetName = 40;

// The page comes as bytes with no location of its own: a relative reference
// would resolve against the working directory, and an absolute file one may
// name a device that never ends (/dev/zero) or a file the user never meant
// to open. Only self-contained data: URLs are loaded.
class SelfContainedDocument : public QTextDocument
{
protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            return QTextDocument::loadResource(type, name);
        return {};
    }
};

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The value after "charset=" inside one lowercased meta tag; this covers
// both <meta charset=...> and the http-equiv form's content attribute.
QByteArray charsetInTag(QByteArrayView tag)
{
    for (qsizetype at = tag.indexOf("charset"); at >= 0; at = tag.indexOf("charset", at + 1)) {
        qsizetype i = at + 7;
        while (i < tag.size() && isSpace(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && (isSpace(tag[i]) || tag[i] == '"' || tag[i] == '\''))
            ++i;
        const qsizetype begin = i;
        while (i < tag.size() && i - begin <= kMaxCharsetName && isNameChar(tag[i]))
            ++i;
        if (i > begin && i - begin <= kMaxCharsetName)
            return tag.sliced(begin, i - begin).toByteArray();
    }
    return {};
}

QByteArray declaredCharset(const QByteArray &bytes)
{
    const QByteArray head = bytes.left(kCharsetScanBytes).toLower();
    qsizetype at = head.indexOf('<');
    while (at >= 0) {
        const QByteArrayView rest = QByteArrayView(head).sliced(at);
        if (rest.startsWith("<!--")) {
            const qsizetype end = head.indexOf("-->", at + 4);
            if (end < 0)
                return {};
            at = head.indexOf('<', end + 3);
            continue;
        }
        if (rest.startsWith("<meta") && rest.size() > 5 && (isSpace(rest[5]) || rest[5] == '/')) {
            const qsizetype end = rest.indexOf('>');
            const QByteArray charset = charsetInTag(end < 0 ? rest : rest.first(end));
            if (!charset.isEmpty())
                return charset;
        }
        at = head.indexOf('<', at + 1);
    }
    return {};
}

// Browsers read these labels the same way; a page that says ISO-8859-1 very
// often carries Windows-1252 quotes and dashes, and one that says UTF-16
// without a byte-order mark cannot be UTF-16 since the tag itself was ASCII.
QByteArray effectiveCharset(const QByteArray &declared)
{
    if (declared.startsWith("utf-16") || declared.startsWith("utf-32"))
        return "utf-8";
    if (declared == "iso-8859-1" || declared == "iso8859-1" || declared == "latin1" || declared == "us-ascii"
        || declared == "ascii")
        return "windows-1252";
    return declared;
}

QString decodeHtml(const QByteArray &bytes)
{
    if (!hasByteOrderMark(bytes)) {
        const QByteArray declared = declaredCharset(bytes);
        if (!declared.isEmpty()) {
            // A tag that does not match the bytes is as common as a missing
            // one; detection does better than replacement characters.
            if (auto text = decodeWithCharset(bytes, effectiveCharset(declared)))
                return *text;
        }
    }
    return decodePlainText(bytes);
}

} // namespace

ReadResult readHtml(const QByteArray &bytes)
{
    std::unique_ptr<QTextDocument> document = std::make_unique<SelfContainedDocument>();
    if (!bytes.isEmpty()) {
        QString page = decodeHtml(bytes);
        page.remove(QChar(u'\0'));
        const CleanHtml clean = cleanHtml(page.toUtf8());
        // The page's own rules, class selectors among them, apply as Qt's
        // document-wide sheet; Qt reads only the subset it knows.
        document->setDefaultStyleSheet(clean.styleSheet);
        document->setHtml(clean.html);
    }
    return ReadResult::success(std::move(document));
}
