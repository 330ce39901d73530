#include "document/plain_text_reader.h"

#include <QStringDecoder>
#include <QtEndian>

#include <uchardet/uchardet.h>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <memory>

namespace {

// Stateless makes a sequence cut off at the end of the bytes an error
// instead of something held back for a next call that never comes.
constexpr QStringConverter::Flags kStrict = QStringConverter::Flag::Stateless;

// uchardet's single-byte probers run at about 12 MB/s; a megabyte of the
// text decides as well as ten.
constexpr qsizetype kDetectionSample = 1024 * 1024;
constexpr qsizetype kDetectionChunk = 64 * 1024;
// Context ahead of the first byte that is not ASCII; all of it is ASCII, so
// the sample never starts inside a character.
constexpr qsizetype kDetectionLeadIn = 4096;

bool isSurrogate(char32_t value)
{
    return value >= 0xD800 && value <= 0xDFFF;
}

// Qt's UTF-16 decoder passes unpaired surrogates through; they would turn
// into garbage wherever the text is encoded again.
QString withPairedSurrogates(QString text)
{
    const auto lone = [&text](qsizetype i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate())
            return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
        if (c.isLowSurrogate())
            return i == 0 || !text.at(i - 1).isHighSurrogate();
        return false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isSurrogate())
            continue;
        if (lone(i))
            text[i] = QChar::ReplacementCharacter;
        else if (text.at(i).isHighSurrogate())
            ++i;
    }
    return text;
}

// With `strict`, nothing when the bytes are not UTF-16; otherwise broken
// parts become U+FFFD.
std::optional<QString> decodeUtf16(QByteArrayView bytes, bool bigEndian, bool strict)
{
    if (strict && bytes.size() % 2 != 0)
        return std::nullopt;
    QStringDecoder decoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE, kStrict);
    return withPairedSurrogates(decoder.decode(bytes));
}

// Qt's UTF-32 decoder turns values past U+10FFFF into unpaired surrogates
// without reporting an error, so the code units are checked here.
std::optional<QString> decodeUtf32(QByteArrayView bytes, bool bigEndian, bool strict)
{
    const qsizetype whole = bytes.size() / 4 * 4;
    if (strict && whole != bytes.size())
        return std::nullopt;
    QString text;
    text.reserve(bytes.size() / 4 + 1);
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    for (qsizetype i = 0; i < whole; i += 4) {
        const char32_t value = bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
        if (value > 0x10FFFF || isSurrogate(value)) {
            if (strict)
                return std::nullopt;
            text += QChar::ReplacementCharacter;
        } else if (QChar::requiresSurrogates(value)) {
            text += QChar(QChar::highSurrogate(value));
            text += QChar(QChar::lowSurrogate(value));
        } else {
            text += QChar(char16_t(value));
        }
    }
    if (whole != bytes.size())
        text += QChar::ReplacementCharacter;
    return text;
}

// For UTF-16 named without its byte order: text is mostly ASCII and Latin
// letters, whose high byte is zero.
bool looksBigEndian16(QByteArrayView bytes)
{
    const qsizetype end = std::min<qsizetype>(bytes.size(), kDetectionSample) & ~qsizetype(1);
    qsizetype zeroFirst = 0;
    qsizetype zeroSecond = 0;
    for (qsizetype i = 0; i < end; i += 2) {
        zeroFirst += bytes[i] == 0;
        zeroSecond += bytes[i + 1] == 0;
    }
    return zeroFirst > zeroSecond;
}

std::optional<QString> decodeByByteOrderMark(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // The mark is stronger evidence than a stray bad sequence in the text.
        QStringDecoder decoder(QStringConverter::Utf8, kStrict);
        return QString(decoder.decode(bytes.sliced(3)));
    }
    if (bytes.startsWith(QByteArrayView("\xFF\xFE\0\0", 4))) {
        // The same four bytes open UTF-16LE text whose first character is
        // U+0000; that reading is kept when the UTF-32 one breaks.
        if (auto text = decodeUtf32(bytes.sliced(4), false, true))
            return text;
    }
    if (bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
        return decodeUtf32(bytes.sliced(4), true, false);
    if (bytes.startsWith("\xFF\xFE"))
        return decodeUtf16(bytes.sliced(2), false, false);
    if (bytes.startsWith("\xFE\xFF"))
        return decodeUtf16(bytes.sliced(2), true, false);
    return std::nullopt;
}

// Sample of the UTF-16 test: enough code units to see the pattern.
constexpr qsizetype kUtf16Sample = 64 * 1024;

// Whether a code unit read as UTF-16 could be part of text: no U+0000, no
// control character but the line and tab ones, no noncharacter, nothing
// unassigned or private, surrogates only in pairs. Bytes of any other
// encoding read as UTF-16 land on one of these soon.
bool isTextual(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t value = text.at(i).unicode();
        if (QChar::isHighSurrogate(value)) {
            if (i + 1 == text.size())
                return true; // a pair cut by the end of the sample
            if (!text.at(i + 1).isLowSurrogate())
                return false;
            value = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        } else if (QChar::isLowSurrogate(value)) {
            return false;
        }
        if (value < 0x20 && value != u'\t' && value != u'\n' && value != u'\r' && value != u'\f')
            return false;
        if (value >= 0x7F && value < 0xA0)
            return false;
        const QChar::Category category = QChar::category(value);
        if (category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse || QChar::isNonCharacter(value))
            return false;
    }
    return true;
}

bool readsAsUtf16Text(QByteArrayView sample, bool bigEndian)
{
    QStringDecoder decoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    return isTextual(QString(decoder.decode(sample)));
}

// UTF-16 without a byte-order mark. Text has characters of the ASCII range
// (spaces, line breaks, digits) whose high byte is zero, so a fair share of
// the byte pairs hold a zero; text in a single-byte encoding or UTF-8 has no
// zero bytes at all. The sample must then read as text in the byte order
// chosen. When both orders do (Japanese with ideographic spaces, U+3000,
// puts zeros on the other side), the order whose high bytes take fewer
// values wins: a script's characters share their high bytes, while the low
// bytes spread over the whole range.
std::optional<bool> utf16ByteOrder(QByteArrayView bytes, bool validUtf8)
{
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return std::nullopt;
    const QByteArrayView sample = bytes.first(std::min(kUtf16Sample, bytes.size()));
    const qsizetype pairs = sample.size() / 2;
    std::array<qsizetype, 2> zeros{};
    std::array<std::bitset<256>, 2> values;
    for (qsizetype i = 0; i < sample.size(); ++i) {
        zeros[size_t(i % 2)] += sample[i] == 0;
        values[size_t(i % 2)].set(uchar(sample[i]));
    }
    const qsizetype most = std::max(zeros[0], zeros[1]);
    const qsizetype least = std::min(zeros[0], zeros[1]);
    // Scattered zeros are junk in other text. Valid UTF-8 with zeros is
    // UTF-16 only when the zeros are as dense and as one-sided as ASCII-range
    // text makes them; UTF-16 of other scripts is hardly ever valid UTF-8.
    if (most + least < 2 || most + least < pairs / 64 || (validUtf8 && (most < pairs / 4 || least * 4 > most)))
        return std::nullopt;
    const bool asBigEndian = readsAsUtf16Text(sample, true);
    const bool asLittleEndian = readsAsUtf16Text(sample, false);
    if (asBigEndian != asLittleEndian)
        return asBigEndian;
    if (!asBigEndian)
        return std::nullopt;
    return values[0].count() < values[1].count();
}

// ESC opens the shift sequences of the ISO-2022 encodings, which are 7-bit
// and therefore also valid UTF-8.
bool isAsciiText(uchar byte)
{
    return byte < 0x80 && byte != 0x1B;
}

QByteArray detectCharset(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const auto firstTelling = std::find_if_not(data, data + bytes.size(), isAsciiText);
    const qsizetype start = std::max<qsizetype>(0, (firstTelling - data) - kDetectionLeadIn);
    const QByteArrayView sample = bytes.sliced(start, std::min(kDetectionSample, bytes.size() - start));

    const std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(), &uchardet_delete);
    if (!detector)
        return {};
    for (qsizetype offset = 0; offset < sample.size(); offset += kDetectionChunk) {
        const qsizetype length = std::min(kDetectionChunk, sample.size() - offset);
        if (uchardet_handle_data(detector.get(), sample.data() + offset, size_t(length)) != 0)
            return {};
    }
    uchardet_data_end(detector.get());
    const char *charset = uchardet_get_charset(detector.get());
    return charset ? QByteArray(charset) : QByteArray();
}

// ICU, behind QStringDecoder, lacks a few charsets uchardet names, such as
// ISO-8859-16, VISCII and the Georgian ones; glibc has them.
std::optional<QString> decodeWithIconv(QByteArrayView bytes, const QByteArray &charset)
{
    const iconv_t converter = iconv_open("UTF-8", charset.constData());
    if (converter == iconv_t(-1))
        return std::nullopt;
    const std::unique_ptr<void, int (*)(iconv_t)> closer(converter, &iconv_close);

    QByteArray utf8;
    utf8.reserve(bytes.size() + bytes.size() / 2);
    char buffer[64 * 1024];
    char *input = const_cast<char *>(bytes.data());
    size_t inputLeft = size_t(bytes.size());
    bool flushed = false;
    while (!flushed) {
        char *output = buffer;
        size_t outputLeft = sizeof buffer;
        // A null input writes out whatever shift state is pending.
        const bool flushing = inputLeft == 0;
        const size_t result = flushing ? iconv(converter, nullptr, nullptr, &output, &outputLeft)
                                       : iconv(converter, &input, &inputLeft, &output, &outputLeft);
        utf8.append(buffer, qsizetype(sizeof buffer - outputLeft));
        if (result == size_t(-1)) {
            if (errno != E2BIG)
                return std::nullopt; // EILSEQ or a sequence cut off at the end
        } else {
            flushed = flushing;
        }
    }
    QStringDecoder decoder(QStringConverter::Utf8, kStrict);
    QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Drops U+0000 and makes "\r\n" and a lone "\r" into "\n", the one line
// break setPlainText turns into a paragraph; no carriage return stays in
// the document to be drawn or written back out.
QString paragraphText(QString text)
{
    text.remove(QChar(u'\0'));
    if (!text.contains(u'\r'))
        return text;
    QChar *chars = text.data();
    const qsizetype size = text.size();
    qsizetype out = 0;
    for (qsizetype in = 0; in < size; ++in) {
        QChar c = chars[in];
        if (c == u'\r') {
            c = u'\n';
            if (in + 1 < size && chars[in + 1] == u'\n')
                ++in;
        }
        chars[out++] = c;
    }
    text.truncate(out);
    return text;
}

} // namespace

bool hasByteOrderMark(QByteArrayView bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")
           || bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4));
}

std::optional<QString> decodeWithCharset(QByteArrayView bytes, const QByteArray &charset)
{
    const QByteArray name = charset.trimmed();
    const QByteArray upper = name.toUpper();
    if (name.isEmpty())
        return std::nullopt;
    // Qt reads these as the machine's locale encoding, so the same file
    // would read differently from one machine to the next.
    if (upper == "LOCALE" || upper == "SYSTEM")
        return std::nullopt;
    if (upper.startsWith("UTF-16")) {
        const bool bigEndian = upper.endsWith("BE") || (!upper.endsWith("LE") && looksBigEndian16(bytes));
        return decodeUtf16(bytes, bigEndian, true);
    }
    if (upper.startsWith("UTF-32")) {
        if (upper.endsWith("LE") || upper.endsWith("BE"))
            return decodeUtf32(bytes, upper.endsWith("BE"), true);
        if (auto text = decodeUtf32(bytes, false, true))
            return text;
        return decodeUtf32(bytes, true, true);
    }
    QStringDecoder decoder(name.constData(), kStrict);
    if (!decoder.isValid())
        return decodeWithIconv(bytes, name);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decodePlainText(const QByteArray &bytes)
{
    if (auto text = decodeByByteOrderMark(bytes))
        return *text;

    QStringDecoder utf8(QStringConverter::Utf8, kStrict);
    QString text = utf8.decode(bytes);
    if (bytes.contains('\0')) {
        if (const std::optional<bool> bigEndian = utf16ByteOrder(bytes, !utf8.hasError()))
            return *decodeUtf16(bytes, *bigEndian, false);
    }
    if (!utf8.hasError()) {
        if (bytes.contains('\x1B')) {
            const QByteArray charset = detectCharset(bytes);
            if (charset.startsWith("ISO-2022")) {
                if (auto shifted = decodeWithCharset(bytes, charset))
                    return *shifted;
            }
        }
        return text;
    }

    const QByteArray charset = detectCharset(bytes);
    // uchardet names UTF-8 for text that is UTF-8 but for a few broken
    // sequences; reading all of it as Latin-1 would garble every accent.
    if (charset == "UTF-8")
        return text;
    if (auto decoded = decodeWithCharset(bytes, charset))
        return *decoded;
    return QString::fromLatin1(bytes);
}

ReadResult readPlainText(const QByteArray &bytes)
{
    auto document = std::make_unique<QTextDocument>();
    document->setPlainText(paragraphText(decodePlainText(bytes)));
    return ReadResult::success(std::move(document));
}
