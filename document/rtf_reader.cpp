// A single pass over the bytes builds the document directly. Text is gathered
// into runs of one character format and handed to QTextCursor a run at a time;
// a paragraph break is only turned into a block when more content follows, so
// the \par that ends nearly every file leaves no empty paragraph behind.
#include "document/rtf_reader.h"

#include "document/length_units.h"
#include "document/rtf_keywords.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QObject>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Pictures whose data is larger than this are dropped rather than decoded.
constexpr qsizetype kMaxPictureBytes = 64 * 1024 * 1024;
// Decoded pixels kept for all pictures of one document together.
constexpr qint64 kMaxDecodedPictureBytes = 512LL * 1024 * 1024;
// Blocks, runs and pictures: beyond this the input is not a script anyone
// wrote, and the document's own bookkeeping would outgrow memory.
constexpr qint64 kMaxPieces = 8 * 1024 * 1024;
constexpr int kMaxFontNameLength = 256;
constexpr int kMaxTableEntries = 32767;
constexpr int kMaxUnicodeSkip = 16;
constexpr int kDefaultHalfPoints = 24;
constexpr int kMaxHalfPoints = 3276;
// Twentieths of a point, 1440 to the inch, so 31680 is 22 inches; indents, spacing and picture
// goals are cut to this.
constexpr int kMaxTwips = 31680;
constexpr int kDefaultCodePage = 1252;
// The Symbol font's own encoding, \fcharset2 (Windows numbers it 42).
constexpr int kSymbolCodePage = 42;

using rtf::CharacterWord;
using rtf::DestinationWord;
using rtf::DocumentWord;
using rtf::FieldWord;
using rtf::Group;
using rtf::Keyword;
using rtf::ParagraphWord;
using rtf::PictureWord;
using rtf::SectionWord;
using rtf::SpecialCharacterWord;
using rtf::TableWord;

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Bytes that can be copied straight into a run: printable ASCII that opens no
// control sequence or group.
bool isPlainText(char c)
{
    return c >= 0x20 && c <= 0x7e && c != '\\' && c != '{' && c != '}';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int clampTwips(int twips)
{
    return std::clamp(twips, -kMaxTwips, kMaxTwips);
}

// The code page a font's \fcharset names. \fcharset0 is the ANSI character
// set, Windows-1252, whatever the document's \ansicpg says. 0 means "the
// document's code page", for DEFAULT_CHARSET (1) and values not listed here.
int codePageForCharset(int charset)
{
    switch (charset) {
    case 0:
        return 1252;
    case 2:
        return kSymbolCodePage;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

// A lead byte of a double-byte code page takes the next byte with it, even a
// raw ASCII one.
bool isLeadByte(int codePage, uchar byte)
{
    // The byte's value is all that is tested here, so the caller must know that it does not itself
    // finish a pair; appendByte() keeps track of that. In 932, for example, 0x83 followed by a raw
    // 0x41 is one character, and the 0x41 must not be read as the letter A.
    switch (codePage) {
    case 932:
    case 10001:
        return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
    case 936:
    case 949:
    case 950:
        return byte >= 0x81 && byte <= 0xfe;
    case 1361:
        return (byte >= 0x84 && byte <= 0xd3) || (byte >= 0xd8 && byte <= 0xf9);
    default:
        return false;
    }
}

// The Symbol font's bytes from 0x20 up, as the Unicode characters its glyphs
// show: Greek letters, mathematical signs, arrows and the pieces of tall
// brackets. Bytes it has no glyph for read as U+FFFD.
constexpr std::array<char16_t, 0xe0> kSymbolCharacters{
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220b, // 0x20
    0x0028, 0x0029, 0x2217, 0x002b, 0x002c, 0x2212, 0x002e, 0x002f, // 0x28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 0x30
    0x0038, 0x0039, 0x003a, 0x003b, 0x003c, 0x003d, 0x003e, 0x003f, // 0x38
    0x2245, 0x0391, 0x0392, 0x03a7, 0x0394, 0x0395, 0x03a6, 0x0393, // 0x40
    0x0397, 0x0399, 0x03d1, 0x039a, 0x039b, 0x039c, 0x039d, 0x039f, // 0x48
    0x03a0, 0x0398, 0x03a1, 0x03a3, 0x03a4, 0x03a5, 0x03c2, 0x03a9, // 0x50
    0x039e, 0x03a8, 0x0396, 0x005b, 0x2234, 0x005d, 0x22a5, 0x005f, // 0x58
    0x203e, 0x03b1, 0x03b2, 0x03c7, 0x03b4, 0x03b5, 0x03c6, 0x03b3, // 0x60
    0x03b7, 0x03b9, 0x03d5, 0x03ba, 0x03bb, 0x03bc, 0x03bd, 0x03bf, // 0x68
    0x03c0, 0x03b8, 0x03c1, 0x03c3, 0x03c4, 0x03c5, 0x03d6, 0x03c9, // 0x70
    0x03be, 0x03c8, 0x03b6, 0x007b, 0x007c, 0x007d, 0x223c, 0xfffd, // 0x78
    0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, // 0x80
    0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, // 0x88
    0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, // 0x90
    0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, // 0x98
    0x20ac, 0x03d2, 0x2032, 0x2264, 0x2044, 0x221e, 0x0192, 0x2663, // 0xa0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193, // 0xa8
    0x00b0, 0x00b1, 0x2033, 0x2265, 0x00d7, 0x221d, 0x2202, 0x2022, // 0xb0
    0x00f7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23d0, 0x23af, 0x21b5, // 0xb8
    0x2135, 0x2111, 0x211c, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, // 0xc0
    0x222a, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, // 0xc8
    0x2220, 0x2207, 0x00ae, 0x00a9, 0x2122, 0x220f, 0x221a, 0x22c5, // 0xd0
    0x00ac, 0x2227, 0x2228, 0x21d4, 0x21d0, 0x21d1, 0x21d2, 0x21d3, // 0xd8
    0x25ca, 0x2329, 0x00ae, 0x00a9, 0x2122, 0x2211, 0x239b, 0x239c, // 0xe0
    0x239d, 0x23a1, 0x23a2, 0x23a3, 0x23a7, 0x23a8, 0x23a9, 0x23aa, // 0xe8
    0xfffd, 0x232a, 0x222b, 0x2320, 0x23ae, 0x2321, 0x239e, 0x239f, // 0xf0
    0x23a0, 0x23a4, 0x23a5, 0x23a6, 0x23ab, 0x23ac, 0x23ad, 0xfffd, // 0xf8
};

// One byte gives one character. The table starts at 0x20, so 0x61 is looked up at index 0x41 and
// gives 0x03b1, the Greek alpha. Bytes below 0x20 pass through unchanged; appendSafe() later drops
// them, tabs excepted.
QString decodeSymbol(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar byte = uchar(bytes[i]);
        text[i] = QChar(byte < 0x20 ? char16_t(byte) : kSymbolCharacters[byte - 0x20]);
    }
    return text;
}

// Tries the names a converter may know the page by, so 932 is asked for as windows-932, CP932 and
// IBM932 in turn; null when none is known. Stateless decoding keeps a broken sequence at the end
// of one batch of bytes from spilling into the next, since the decoders are kept and used again.
std::unique_ptr<QStringDecoder> makeDecoder(int codePage)
{
    constexpr auto flags = QStringConverter::Flag::Stateless;
    if (codePage == 65001)
        return std::make_unique<QStringDecoder>(QStringConverter::Utf8, flags);
    const QByteArray number = QByteArray::number(codePage);
    for (const QByteArray &name : {"windows-" + number, "CP" + number, "IBM" + number}) {
        auto decoder = std::make_unique<QStringDecoder>(name.constData(), flags);
        if (decoder->isValid())
            return decoder;
    }
    return nullptr;
}

// Characters that would change the document's structure if inserted as text,
// or that are not characters at all.
bool isUnsafeCharacter(char16_t c)
{
    return c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter || c == 0xfffe || c == 0xffff
           || (c >= 0xfdd0 && c <= 0xfdef);
}

// Surrogates that lost their partner become replacement characters.
void repairSurrogates(QString &text)
{
    const qsizetype size = text.size();
    QChar *data = nullptr;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!data)
            data = text.data();
        data[i] = QChar::ReplacementCharacter;
    }
}

// The character formatting in force. Equality decides two things: beginText() starts a new run
// when it fails, and charFormat() finds its cached format by it. Colours are indexes into the
// colour table; an index whose entry is missing or has no components sets no colour.
struct CharState {
    int font = -1; // -1: the document's default font
    int halfPoints = kDefaultHalfPoints;
    int foreground = 0;
    int background = 0;
    int highlight = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    quint8 caps = 0;   // 1 all capitals, 2 small capitals
    quint8 script = 0; // 1 superscript, 2 subscript

    bool operator==(const CharState &) const = default;
};

struct ParaState {
    int alignment = 0; // 0 left, 1 centre, 2 right, 3 justified
    int left = 0;      // twips from here on
    int right = 0;
    int first = 0;
    int before = 0;
    int after = 0;

    bool operator==(const ParaState &) const = default;
};

enum class Dest : quint8 { Text, Skip, FontTable, ColorTable, Picture };

// What a closing brace puts back. Opening a group saves a copy and goes on with nearly the same
// values, so a change made inside a group, of formatting or of destination, ends with it.
struct GroupState {
    CharState chars;
    ParaState para;
    Dest dest = Dest::Text;
    Dest resumeDest = Dest::Text; // where a \ud inside \upr returns to
    bool inUnicodePair = false;
    bool ownsPicture = false; // the group whose closing inserts the picture
    int unicodeSkip = 1;
};

struct FontEntry {
    QString family;
    int codePage = 0;
};

enum class PictureKind : quint8 { None, Png, Jpeg };

struct Picture {
    PictureKind kind = PictureKind::None;
    int widthGoal = 0; // twips
    int heightGoal = 0;
    int scaleX = 100; // percent
    int scaleY = 100;
    QByteArray data;
    // The first hex digit of a byte whose second has not come yet, -1 when none waits. It is kept
    // here rather than in pictureHex() because a control word may fall between the two digits.
    int nibble = -1;
    bool tooLarge = false;
};

// A control word's numeric parameter, 0 when it has none.
struct Parameter {
    bool given = false;
    int value = 0;

    // A toggle such as \b is on without a parameter and with any but 0.
    bool on() const { return !given || value != 0; }
    // A number, a size or an index, which is never negative.
    int count() const { return std::max(value, 0); }
};

// Reads one document and is used once, since read() gives the document away. parse() goes through
// the bytes and sends control words to the handler of their group, which changes m_st or ends
// paragraphs. Text passes two buffers: code-page bytes wait in m_bytes until flushBytes() decodes
// them, then characters wait in m_run until flushRun() inserts them. m_bytes has to be flushed
// before m_st changes, and m_run before a paragraph ends, or text would land in the wrong format
// or block.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
    { }

    ReadResult read();

private:
    bool parse();
    bool controlSequence(bool starred);
    void controlSymbol(char c);
    Parameter readParameter();
    bool controlWord(std::string_view word, Parameter param, bool starred);
    void characterWord(CharacterWord word, Parameter param);
    void paragraphWord(ParagraphWord word, Parameter param);
    void sectionWord(SectionWord word);
    void tableWord(TableWord word);
    void destinationWord(DestinationWord word, Parameter param);
    void fieldWord(FieldWord word);
    void pictureWord(PictureWord word, Parameter param);
    void specialCharacterWord(SpecialCharacterWord word, char16_t character, Parameter param);
    void documentWord(DocumentWord word, Parameter param);
    bool binary(int length);
    void rawText();
    void pictureHex();
    void openGroup();
    void closeGroup();
    void finishDocument();

    void hexByte(uchar byte);
    void appendByte(uchar byte);
    void flushBytes();
    int currentCodePage() const;
    QStringDecoder *decoderFor(int codePage);

    void emitString(QStringView text);
    void emitChar(char16_t c) { emitString(QStringView(&c, 1)); }
    void emitCodePoint(int value);
    void beginText();
    void appendSafe(QStringView text);
    void flushRun();
    void openBlock();
    void closeBlock();
    void paragraph();
    void softBreak();
    void cell();
    bool countPiece();

    void startFontTable();
    void resetFontEntry();
    void commitFont();
    void startColorTable();
    void commitColor();
    void startPicture();
    void appendPictureBytes(const char *data, qsizetype size);
    void finishPicture();

    QTextCharFormat charFormat(const CharState &state);
    QTextBlockFormat blockFormat(const ParaState &state) const;
    QColor color(int index) const;

    // Points into the caller's byte array, which has to outlive the reader.
    const char *m_p;
    const char *m_end;
    QString m_error;

    std::unique_ptr<QTextDocument> m_doc;
    QTextCursor m_cursor;

    GroupState m_st;
    std::vector<GroupState> m_saved; // the states of the enclosing groups
    bool m_starPending = false;
    int m_skip = 0; // fallback characters still to drop after \uN

    int m_ansiCodePage = kDefaultCodePage;
    int m_defaultFont = -1;
    QHash<int, FontEntry> m_fonts;
    std::vector<QColor> m_colors;

    // The font table entry being read.
    int m_fontNumber = -1;
    int m_fontCharsetCodePage = 0;
    int m_fontCodePage = 0;
    QString m_fontName;

    // The colour table entry being read.
    int m_red = 0;
    int m_green = 0;
    int m_blue = 0;
    bool m_colorSet = false;

    // \'hh and raw 8-bit bytes wait here so that double-byte characters are
    // decoded whole.
    QByteArray m_bytes;
    int m_bytesCodePage = 0;
    bool m_leadPending = false;
    // Set once a font, or the document, reads as Symbol: from then on plain
    // ASCII may need decoding too.
    bool m_symbolText = false;
    std::map<int, std::unique_ptr<QStringDecoder>> m_decoders;

    QString m_run;
    CharState m_runChars;
    // A paragraph has ended but its successor has no block yet. beginText() or a further \par
    // opens one; if nothing more comes, none is made.
    bool m_breakPending = false;
    bool m_blockEmpty = true;
    bool m_cellPending = false;
    ParaState m_blockPara;
    qint64 m_pieces = 0;

    // Few distinct formats alternate in a document; rebuilding one for every
    // run is measurable on large files.
    struct CachedFormat {
        CharState state;
        QTextCharFormat format;
    };
    std::vector<CachedFormat> m_formatCache;
    std::size_t m_formatCacheNext = 0;

    Picture m_picture;
    int m_pictureCount = 0;
    qint64 m_decodedPictureBytes = 0;
};

ReadResult Reader::read()
{
    const char *p = m_p;
    auto skipSpace = [&] {
        while (p < m_end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
    };
    skipSpace();
    if (m_end - p >= 3 && std::string_view(p, 3) == "\xef\xbb\xbf") {
        p += 3;
        skipSpace();
    }
    if (m_end - p < 5 || std::string_view(p, 5) != "{\\rtf")
        return ReadResult::failure(QObject::tr("not an RTF document"));
    // parse() has to start on the opening brace: it puts the first entry on m_saved, and
    // closeGroup() takes the last entry without looking whether there is one.
    m_p = p;

    m_doc = std::make_unique<QTextDocument>();
    m_doc->setUndoRedoEnabled(false);
    m_cursor = QTextCursor(m_doc.get());
    m_cursor.beginEditBlock();
    const bool ok = parse();
    m_cursor.endEditBlock();
    if (!ok)
        return ReadResult::failure(m_error);
    m_doc->setUndoRedoEnabled(true);
    return ReadResult::success(std::move(m_doc));
}

// False means that m_error holds the reason. Handlers that return nothing can set it too, as
// countPiece() does; the loop then stops at the next token, and both successful ends of the parse
// look at it once more.
bool Reader::parse()
{
    while (m_p < m_end) {
        if (!m_error.isEmpty())
            return false;
        const char c = *m_p;
        // Line ends are not content; they may even split a \'hh pair.
        if (c == '\r' || c == '\n') {
            ++m_p;
            continue;
        }
        // The star holds for one token: in {\*\word the \* sets it and \word finds it. Line ends
        // were passed over above, so one between the two does not lose it.
        const bool starred = std::exchange(m_starPending, false);
        if (c == '\\') {
            if (!controlSequence(starred))
                return false;
        } else if (c == '{') {
            ++m_p;
            flushBytes();
            if (qsizetype(m_saved.size()) >= kRtfMaxDepth) {
                m_error = QObject::tr("groups are nested more than %1 deep").arg(kRtfMaxDepth);
                return false;
            }
            openGroup();
        } else if (c == '}') {
            ++m_p;
            flushBytes();
            closeGroup();
            if (m_saved.empty())
                return m_error.isEmpty(); // whatever follows the document is ignored
        } else {
            rawText();
        }
    }
    // A truncated file keeps what it had.
    flushBytes();
    // Closing what is still open commits a pending font, colour or picture and ends the last
    // paragraph, just as the missing braces would have.
    while (!m_saved.empty())
        closeGroup();
    return m_error.isEmpty();
}

// The new group inherits everything but the ownership of the picture: a group nested in a \pict
// also has the Picture destination, and its closing must not insert the picture before the rest of
// the data is read.
void Reader::openGroup()
{
    m_saved.push_back(m_st);
    m_st.ownsPicture = false;
}

void Reader::closeGroup()
{
    m_skip = 0;
    if (m_st.ownsPicture)
        finishPicture();
    if (m_st.dest == Dest::FontTable)
        commitFont();
    else if (m_st.dest == Dest::ColorTable && m_colorSet)
        commitColor();
    if (m_saved.size() == 1)
        finishDocument();
    m_st = m_saved.back();
    m_saved.pop_back();
}

// Text after the last \par still needs its run inserted and its block formatted. When a break is
// pending, the last paragraph was closed by its \par already, and closing it again could replace
// its properties with later ones.
void Reader::finishDocument()
{
    flushRun();
    if (!m_breakPending)
        closeBlock();
}

bool Reader::controlSequence(bool starred)
{
    ++m_p;
    if (m_p >= m_end)
        return true;
    const char c = *m_p;
    // Handled before the flushBytes() below: in code page 932, \'83\'41 is one character in two
    // escapes, and a flush between them would decode each half alone.
    if (c == '\'') {
        ++m_p;
        // A lone digit is a damaged escape and goes with it.
        const int high = m_p < m_end ? hexValue(*m_p) : -1;
        if (high < 0)
            return true;
        ++m_p;
        const int low = m_p < m_end ? hexValue(*m_p) : -1;
        if (low < 0)
            return true;
        ++m_p;
        hexByte(uchar(high * 16 + low));
        return true;
    }
    flushBytes();
    if (!isLetter(c)) {
        ++m_p;
        controlSymbol(c);
        return true;
    }
    const char *start = m_p;
    while (m_p < m_end && isLetter(*m_p))
        ++m_p;
    const std::string_view word(start, std::size_t(m_p - start));
    const Parameter param = readParameter();
    // One space after the word belongs to it. With two spaces after \b, the first is dropped and
    // the second is text.
    if (m_p < m_end && *m_p == ' ')
        ++m_p;
    return controlWord(word, param, starred);
}

// A minus sign is the parameter's only when digits follow it.
Parameter Reader::readParameter()
{
    const char *q = m_p;
    const bool negative = q < m_end && *q == '-';
    if (negative)
        ++q;
    if (q >= m_end || !isDigit(*q))
        return {};
    qint64 value = 0;
    for (; q < m_end && isDigit(*q); ++q) {
        // Further digits are consumed but no longer counted once the value is past INT_MAX, so
        // 99999999999 ends as INT_MAX with no digit left behind as text, and the product stays far
        // inside a qint64.
        if (value <= INT_MAX)
            value = value * 10 + (*q - '0');
    }
    value = std::min<qint64>(value, INT_MAX);
    m_p = q;
    return {true, int(negative ? -value : value)};
}

void Reader::controlSymbol(char c)
{
    if (c == '*') {
        m_starPending = true;
        return;
    }
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    switch (c) {
    case '\\':
    case '{':
    case '}':
        emitChar(char16_t(c));
        break;
    case '~':
        emitChar(QChar::Nbsp);
        break;
    case '_':
        emitChar(0x2011);
        break;
    case '\t':
        if (m_st.dest == Dest::Text)
            emitChar(u'\t');
        break;
    // A backslash right before a line end means \par. Of a CR LF pair the CR gets here through its
    // backslash and the LF is dropped by parse(), so the pair ends one paragraph, not two.
    case '\r':
    case '\n':
        paragraph();
        break;
    default: // \- optional hyphen, \: index subentry, \| formula
        break;
    }
}

bool Reader::controlWord(std::string_view word, Parameter param, bool starred)
{
    const Keyword *keyword = rtf::findKeyword(word);
    // \bin's bytes are data in any destination, and count as one character
    // that \u may skip.
    if (keyword && keyword->is(PictureWord::Binary))
        return binary(param.value);
    if (m_skip > 0 && !(keyword && keyword->is(SpecialCharacterWord::Unicode))) {
        --m_skip;
        return true;
    }
    if (m_st.dest == Dest::Skip) {
        if (keyword && keyword->is(DestinationWord::UnicodeHalf) && m_st.inUnicodePair) {
            m_st.dest = m_st.resumeDest;
            m_st.inUnicodePair = false;
        }
        return true;
    }
    if (!keyword) {
        // The outermost group is the document itself: never drop all of it.
        if (starred && m_saved.size() > 1)
            m_st.dest = Dest::Skip;
        return true;
    }
    switch (keyword->group) {
    case Group::Character:
        characterWord(CharacterWord(keyword->word), param);
        break;
    case Group::Paragraph:
        paragraphWord(ParagraphWord(keyword->word), param);
        break;
    case Group::Section:
        sectionWord(SectionWord(keyword->word));
        break;
    case Group::Table:
        tableWord(TableWord(keyword->word));
        break;
    case Group::Destination:
        destinationWord(DestinationWord(keyword->word), param);
        break;
    case Group::Field:
        fieldWord(FieldWord(keyword->word));
        break;
    case Group::Picture:
        pictureWord(PictureWord(keyword->word), param);
        break;
    case Group::SpecialCharacter:
        specialCharacterWord(SpecialCharacterWord(keyword->word), keyword->character, param);
        break;
    case Group::Document:
        documentWord(DocumentWord(keyword->word), param);
        break;
    }
    return true;
}

void Reader::characterWord(CharacterWord word, Parameter param)
{
    CharState &chars = m_st.chars;
    switch (word) {
    case CharacterWord::Bold:
        chars.bold = param.on();
        break;
    case CharacterWord::Italic:
        chars.italic = param.on();
        break;
    case CharacterWord::Underline:
        chars.underline = param.on();
        break;
    case CharacterWord::NoUnderline:
        chars.underline = false;
        break;
    case CharacterWord::Strike:
        chars.strike = param.on();
        break;
    case CharacterWord::Hidden:
        chars.hidden = param.on();
        break;
    case CharacterWord::AllCaps:
        chars.caps = param.on() ? 1 : 0;
        break;
    case CharacterWord::SmallCaps:
        chars.caps = param.on() ? 2 : 0;
        break;
    case CharacterWord::Superscript:
        chars.script = param.on() ? 1 : 0;
        break;
    case CharacterWord::Subscript:
        chars.script = param.on() ? 2 : 0;
        break;
    case CharacterWord::NoSuperSub:
        chars.script = 0;
        break;
    case CharacterWord::FontSize:
        chars.halfPoints = param.value > 0 ? std::min(param.value, kMaxHalfPoints) : kDefaultHalfPoints;
        break;
    case CharacterWord::Font:
        // In the font table \fN opens an entry. The one before it is committed first, in case no
        // semicolon ended it; commitFont() also clears the entry's fields, so the number is set
        // after it.
        if (m_st.dest == Dest::FontTable) {
            commitFont();
            m_fontNumber = param.count();
        } else {
            chars.font = param.count();
        }
        break;
    case CharacterWord::Foreground:
        chars.foreground = param.count();
        break;
    case CharacterWord::Background:
        chars.background = param.count();
        break;
    case CharacterWord::Highlight:
        chars.highlight = param.count();
        break;
    case CharacterWord::Plain:
        chars = CharState();
        break;
    }
}

void Reader::paragraphWord(ParagraphWord word, Parameter param)
{
    ParaState &para = m_st.para;
    switch (word) {
    case ParagraphWord::End:
        paragraph();
        break;
    case ParagraphWord::Defaults:
        para = ParaState();
        break;
    case ParagraphWord::AlignLeft:
        para.alignment = 0;
        break;
    case ParagraphWord::AlignCenter:
        para.alignment = 1;
        break;
    case ParagraphWord::AlignRight:
        para.alignment = 2;
        break;
    case ParagraphWord::Justify:
        para.alignment = 3;
        break;
    case ParagraphWord::LeftIndent:
        para.left = clampTwips(param.value);
        break;
    case ParagraphWord::RightIndent:
        para.right = clampTwips(param.value);
        break;
    case ParagraphWord::FirstIndent:
        para.first = clampTwips(param.value);
        break;
    case ParagraphWord::SpaceBefore:
        para.before = clampTwips(param.count());
        break;
    case ParagraphWord::SpaceAfter:
        para.after = clampTwips(param.count());
        break;
    }
}

void Reader::sectionWord(SectionWord word)
{
    switch (word) {
    case SectionWord::End:
        softBreak();
        break;
    }
}

void Reader::tableWord(TableWord word)
{
    switch (word) {
    case TableWord::CellEnd:
        cell();
        break;
    case TableWord::RowEnd:
        // The last cell of a row leaves no tab behind: a\cell b\cell\row becomes a, tab, b and the
        // paragraph's end. Cleared here because softBreak() may find nothing to end and would then
        // leave it set.
        m_cellPending = false;
        softBreak();
        break;
    }
}

void Reader::destinationWord(DestinationWord word, Parameter param)
{
    switch (word) {
    case DestinationWord::Skip:
        m_st.dest = Dest::Skip;
        break;
    case DestinationWord::FontTable:
        startFontTable();
        break;
    case DestinationWord::ColorTable:
        startColorTable();
        break;
    case DestinationWord::UnicodePair:
        // The ANSI half is skipped; the \ud half inside brings the reading back.
        m_st.resumeDest = m_st.dest;
        m_st.inUnicodePair = true;
        m_st.dest = Dest::Skip;
        break;
    case DestinationWord::UnicodeHalf: // read as text, unless \upr skipped to it
        break;
    case DestinationWord::FontCharset:
        if (m_st.dest == Dest::FontTable)
            m_fontCharsetCodePage = codePageForCharset(param.value);
        break;
    case DestinationWord::FontCodePage:
        if (m_st.dest == Dest::FontTable && param.value > 0 && param.value <= 65535)
            m_fontCodePage = param.value;
        break;
    case DestinationWord::Red:
    case DestinationWord::Green:
    case DestinationWord::Blue:
        if (m_st.dest == Dest::ColorTable) {
            int &component = word == DestinationWord::Red ? m_red : word == DestinationWord::Green ? m_green : m_blue;
            component = std::clamp(param.value, 0, 255);
            m_colorSet = true;
        }
        break;
    }
}

// A field's instruction and data are not text; its result is read as any.
void Reader::fieldWord(FieldWord word)
{
    switch (word) {
    case FieldWord::Instruction:
    case FieldWord::Data:
        m_st.dest = Dest::Skip;
        break;
    }
}

void Reader::pictureWord(PictureWord word, Parameter param)
{
    switch (word) {
    case PictureWord::Start:
        startPicture();
        break;
    // The shape picture's group goes on as before, so the \pict inside is read, while the
    // fallback's group is skipped; reading both would show the picture twice.
    case PictureWord::ShapePicture:
    case PictureWord::Binary: // taken by controlWord() before any group
        break;
    case PictureWord::FallbackPicture:
        m_st.dest = Dest::Skip;
        break;
    case PictureWord::Png:
    case PictureWord::Jpeg:
        // The format has to come before the data: appendPictureBytes() drops bytes while the kind
        // is None.
        if (m_st.dest == Dest::Picture)
            m_picture.kind = word == PictureWord::Png ? PictureKind::Png : PictureKind::Jpeg;
        break;
    case PictureWord::WidthGoal:
        m_picture.widthGoal = std::clamp(param.value, 0, kMaxTwips);
        break;
    case PictureWord::HeightGoal:
        m_picture.heightGoal = std::clamp(param.value, 0, kMaxTwips);
        break;
    case PictureWord::ScaleX:
        m_picture.scaleX = std::clamp(param.value, 1, 1000);
        break;
    case PictureWord::ScaleY:
        m_picture.scaleY = std::clamp(param.value, 1, 1000);
        break;
    }
}

void Reader::specialCharacterWord(SpecialCharacterWord word, char16_t character, Parameter param)
{
    switch (word) {
    case SpecialCharacterWord::Character:
        emitChar(character);
        break;
    case SpecialCharacterWord::LineBreak:
        if (m_st.dest == Dest::Text)
            emitChar(QChar::LineSeparator);
        break;
    case SpecialCharacterWord::Tab:
        if (m_st.dest == Dest::Text)
            emitChar(u'\t');
        break;
    case SpecialCharacterWord::PageBreak:
        softBreak();
        break;
    case SpecialCharacterWord::Unicode:
        if (param.given) {
            emitCodePoint(param.value);
            m_skip = m_st.unicodeSkip;
        }
        break;
    case SpecialCharacterWord::UnicodeSkip:
        m_st.unicodeSkip = std::min(param.count(), kMaxUnicodeSkip);
        break;
    }
}

void Reader::documentWord(DocumentWord word, Parameter param)
{
    switch (word) {
    case DocumentWord::Ansi:
        m_ansiCodePage = kDefaultCodePage;
        break;
    case DocumentWord::Mac:
        m_ansiCodePage = 10000;
        break;
    case DocumentWord::Pc:
        m_ansiCodePage = 437;
        break;
    case DocumentWord::Pca:
        m_ansiCodePage = 850;
        break;
    case DocumentWord::AnsiCodePage:
        if (param.value > 0 && param.value <= 65535)
            m_ansiCodePage = param.value;
        m_symbolText = m_symbolText || m_ansiCodePage == kSymbolCodePage;
        break;
    case DocumentWord::DefaultFont:
        m_defaultFont = param.count();
        m_formatCache.clear();
        break;
    }
}

bool Reader::binary(int length)
{
    const qsizetype size = std::max(length, 0);
    if (size > m_end - m_p) {
        m_error = QObject::tr("binary data runs past the end of the document");
        return false;
    }
    const char *data = m_p;
    m_p += size;
    if (m_skip > 0) {
        --m_skip;
        return true;
    }
    if (m_st.dest == Dest::Picture)
        appendPictureBytes(data, size);
    return true;
}

void Reader::rawText()
{
    const uchar c = uchar(*m_p);
    switch (m_st.dest) {
    case Dest::Skip:
        ++m_p;
        while (m_p < m_end && *m_p != '\\' && *m_p != '{' && *m_p != '}')
            ++m_p;
        return;
    case Dest::Picture:
        pictureHex();
        return;
    case Dest::ColorTable:
        ++m_p;
        if (c == ';')
            commitColor();
        return;
    case Dest::Text:
    case Dest::FontTable:
        break;
    }
    if (m_skip > 0) {
        --m_skip;
        ++m_p;
        return;
    }
    // Raw 8-bit bytes, and the raw byte after a lead byte, are code-page text;
    // so is all text in a Symbol font.
    if (c >= 0x80 || (c >= 0x20 && (m_leadPending || (m_symbolText && currentCodePage() == kSymbolCodePage)))) {
        ++m_p;
        appendByte(c);
        return;
    }
    flushBytes();
    if (m_st.dest == Dest::FontTable) {
        ++m_p;
        if (c == ';')
            commitFont();
        else
            emitChar(c);
        return;
    }
    // The common case copies a whole stretch at once, as printable ASCII needs neither decoding
    // nor appendSafe(). Hidden text is consumed without beginText(), so it does not open the
    // paragraph that a pending break stands for.
    const char *start = m_p;
    while (m_p < m_end && isPlainText(*m_p))
        ++m_p;
    if (m_p > start) {
        if (!m_st.chars.hidden) {
            beginText();
            m_run.append(QLatin1String(start, m_p - start));
        }
        return;
    }
    ++m_p;
    if (c == '\t')
        emitChar(u'\t');
}

// Stops at a backslash or brace and leaves it to parse(), with a lone first digit kept in
// m_picture.nibble. Bytes that are no hex digits, such as the line ends in the data, are stepped
// over. The digits 8 and 9 give 8 << 4 | 9, the byte 0x89.
void Reader::pictureHex()
{
    while (m_p < m_end) {
        const char c = *m_p;
        if (c == '\\' || c == '{' || c == '}')
            return;
        ++m_p;
        const int value = hexValue(c);
        if (value < 0)
            continue;
        if (m_picture.nibble < 0) {
            m_picture.nibble = value;
        } else {
            const char byte = char(m_picture.nibble << 4 | value);
            m_picture.nibble = -1;
            appendPictureBytes(&byte, 1);
        }
    }
}

void Reader::hexByte(uchar byte)
{
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    if (m_st.dest == Dest::Text || m_st.dest == Dest::FontTable)
        appendByte(byte);
}

// In a font's own entry, m_fontCodePage wins over the page found from the charset, and 0 means not
// given. In text the group's font decides, then the document's default font; a font that is not in
// the table or names no page leaves the document's code page.
int Reader::currentCodePage() const
{
    if (m_st.dest == Dest::FontTable) {
        // A Symbol font's name is ordinary text.
        const int codePage = m_fontCodePage ? m_fontCodePage : m_fontCharsetCodePage;
        return codePage && codePage != kSymbolCodePage ? codePage : m_ansiCodePage;
    }
    const int font = m_st.chars.font >= 0 ? m_st.chars.font : m_defaultFont;
    const auto it = m_fonts.constFind(font);
    return it != m_fonts.cend() && it->codePage ? it->codePage : m_ansiCodePage;
}

void Reader::appendByte(uchar byte)
{
    const int codePage = currentCodePage();
    if (!m_bytes.isEmpty() && codePage != m_bytesCodePage)
        flushBytes();
    m_bytesCodePage = codePage;
    m_bytes.append(char(byte));
    // A byte that completes a pair is not a lead byte, even when its value could be one: of 0x83
    // 0x83 in code page 932 the first sets the flag and the second clears it.
    m_leadPending = !m_leadPending && isLeadByte(codePage, byte);
}

// Decodes the waiting bytes and passes them on under the state as it is now, so callers flush
// before they change the font, the formatting or the destination. With no decoder at hand the
// bytes are read as Latin-1, which gives one character for each byte.
void Reader::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    QString text;
    if (m_bytesCodePage == kSymbolCodePage) {
        text = decodeSymbol(m_bytes);
    } else {
        QStringDecoder *decoder = decoderFor(m_bytesCodePage);
        text = decoder ? decoder->decode(m_bytes) : QString::fromLatin1(m_bytes);
    }
    m_bytes.resize(0);
    m_leadPending = false;
    emitString(text);
}

QStringDecoder *Reader::decoderFor(int codePage)
{
    const auto found = m_decoders.find(codePage);
    if (found != m_decoders.end())
        return found->second ? found->second.get() : decoderFor(kDefaultCodePage);
    auto decoder = makeDecoder(codePage);
    QStringDecoder *result = decoder.get();
    m_decoders.emplace(codePage, std::move(decoder));
    if (!result && codePage != kDefaultCodePage)
        return decoderFor(kDefaultCodePage);
    return result;
}

// Where decoded and escaped characters meet. Hidden text returns before beginText(), so it neither
// opens a paragraph nor writes an owed tab. A font name drops control characters and stops growing
// at kMaxFontNameLength; in the remaining destinations the text is dropped.
void Reader::emitString(QStringView text)
{
    switch (m_st.dest) {
    case Dest::Text:
        if (m_st.chars.hidden)
            return;
        beginText();
        appendSafe(text);
        return;
    case Dest::FontTable:
        for (const QChar c : text) {
            if (c.unicode() >= 0x20 && m_fontName.size() < kMaxFontNameLength)
                m_fontName.append(c);
        }
        return;
    case Dest::Skip:
    case Dest::ColorTable:
    case Dest::Picture:
        return;
    }
}

void Reader::emitCodePoint(int value)
{
    const qint64 code = value < 0 ? qint64(value) + 65536 : value;
    if (code >= 0 && code <= 0xffff) {
        emitChar(char16_t(code));
    } else if (code > 0xffff && code <= 0x10ffff) {
        const char16_t pair[2] = {QChar::highSurrogate(char32_t(code)), QChar::lowSurrogate(char32_t(code))};
        emitString(QStringView(pair, 2));
    } else {
        emitChar(QChar::ReplacementCharacter);
    }
}

// insertText() turns a line feed or paragraph separator into a new block, which m_breakPending and
// m_blockPara would not know of, so neither gets into a run. Of the characters below 0x20 the tab
// alone is kept; surrogates pass, since their other half may come in a later call.
void Reader::appendSafe(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20) {
            if (u == u'\t')
                m_run.append(c);
        } else if (isUnsafeCharacter(u)) {
            m_run.append(QChar::ReplacementCharacter);
        } else {
            m_run.append(c);
        }
    }
}

// Called before anything is added to the current paragraph.
void Reader::beginText()
{
    // The order matters: the pending block is opened while m_run is still empty, a run in another
    // format is inserted next, and the owed cell tab then goes in front of the new text, in its
    // format. The caller is expected to add content right after this, as m_blockEmpty is already
    // false.
    if (m_breakPending)
        openBlock();
    if (!m_run.isEmpty() && !(m_runChars == m_st.chars))
        flushRun();
    m_runChars = m_st.chars;
    m_blockEmpty = false;
    if (m_cellPending) {
        m_cellPending = false;
        m_run.append(u'\t');
    }
}

bool Reader::countPiece()
{
    // The first error text stays. On false the caller leaves its piece out, and parse() stops at
    // the next token.
    if (++m_pieces <= kMaxPieces)
        return true;
    if (m_error.isEmpty())
        m_error = QObject::tr("the document has too many paragraphs and format changes");
    return false;
}

void Reader::flushRun()
{
    if (m_run.isEmpty() || !countPiece())
        return;
    repairSurrogates(m_run);
    m_cursor.insertText(m_run, charFormat(m_runChars));
    m_run.resize(0);
}

// The properties in force now are a first guess; words later in the paragraph may change them, and
// closeBlock() then sets them again. m_blockPara keeps the guess to compare with.
void Reader::openBlock()
{
    m_breakPending = false;
    if (!countPiece())
        return;
    m_cursor.insertBlock(blockFormat(m_st.para), charFormat(m_st.chars));
    m_blockPara = m_st.para;
    m_blockEmpty = true;
}

// Paragraph properties in force at the paragraph's end are the paragraph's.
void Reader::closeBlock()
{
    if (m_blockEmpty)
        m_cursor.setBlockCharFormat(charFormat(m_st.chars)); // gives an empty line its height
    if (!(m_blockPara == m_st.para)) {
        m_cursor.setBlockFormat(blockFormat(m_st.para));
        m_blockPara = m_st.para;
    }
}

// Closes the current block but leaves the next one pending. In a\par\par b the first \par closes
// a, the second opens the pending block and closes it empty, and b opens a third. flushRun() comes
// first, or the text still in m_run would be inserted into the next block.
void Reader::paragraph()
{
    if (m_st.dest != Dest::Text)
        return;
    flushRun();
    if (m_breakPending)
        openBlock();
    m_cellPending = false;
    closeBlock();
    m_breakPending = true;
}

// \page, \sect and \row end a paragraph only when one is open, since writers
// usually put a \par right before them.
void Reader::softBreak()
{
    // In a\par\page the \page finds the break pending and does nothing, where another paragraph()
    // would add an empty line. The same holds at the start of the document, where the block is
    // still empty.
    if (m_st.dest == Dest::Text && !m_breakPending && !m_blockEmpty)
        paragraph();
}

// The tab between cells waits for the next content, so the last cell has none. For \cell\cell\row
// the first sets the flag, the second writes a tab through beginText() and sets it again, and \row
// drops that one, which leaves a line of one tab for two empty cells.
void Reader::cell()
{
    if (m_st.dest != Dest::Text)
        return;
    if (m_cellPending) // the cell just closed was empty
        beginText();
    m_cellPending = true;
}

// The font and colour tables are read only where text would be.
void Reader::startFontTable()
{
    if (m_st.dest != Dest::Text) {
        m_st.dest = Dest::Skip;
        return;
    }
    m_st.dest = Dest::FontTable;
    resetFontEntry();
}

void Reader::resetFontEntry()
{
    m_fontNumber = -1;
    m_fontName.clear();
    m_fontCharsetCodePage = 0;
    m_fontCodePage = 0;
}

void Reader::commitFont()
{
    // The number is -1 when no \f has come since the last commit, so the closing brace after a
    // semicolon adds nothing. A full table still lets a known number be redefined.
    if (m_fontNumber >= 0 && (m_fonts.size() < kMaxTableEntries || m_fonts.contains(m_fontNumber))) {
        const int codePage = m_fontCodePage ? m_fontCodePage : m_fontCharsetCodePage;
        m_fonts.insert(m_fontNumber, FontEntry{m_fontName.trimmed(), codePage});
        m_symbolText = m_symbolText || codePage == kSymbolCodePage;
        m_formatCache.clear();
    }
    resetFontEntry();
}

void Reader::startColorTable()
{
    if (m_st.dest != Dest::Text) {
        m_st.dest = Dest::Skip;
        return;
    }
    m_st.dest = Dest::ColorTable;
    m_colors.clear();
    m_colorSet = false;
    m_red = m_green = m_blue = 0;
    m_formatCache.clear();
}

// An entry without components is stored as an invalid colour, not left out, because text refers to
// entries by position: after {\colortbl;\red255\green0\blue0;} index 0 sets no colour and index 1
// is red.
void Reader::commitColor()
{
    if (m_colors.size() < std::size_t(kMaxTableEntries))
        m_colors.push_back(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
    m_red = m_green = m_blue = 0;
    m_colorSet = false;
    m_formatCache.clear();
}

QColor Reader::color(int index) const
{
    return index >= 0 && std::size_t(index) < m_colors.size() ? m_colors[std::size_t(index)] : QColor();
}

void Reader::startPicture()
{
    if (m_st.dest != Dest::Text) {
        m_st.dest = Dest::Skip;
        return;
    }
    m_st.dest = Dest::Picture;
    m_st.ownsPicture = true;
    m_picture = Picture();
}

void Reader::appendPictureBytes(const char *data, qsizetype size)
{
    if (m_picture.kind == PictureKind::None || m_picture.tooLarge)
        return;
    if (size > kMaxPictureBytes - m_picture.data.size()) {
        m_picture.tooLarge = true;
        m_picture.data.clear();
        return;
    }
    m_picture.data.append(data, size);
}

// Inserts the picture where its group closes. One without a known format, data, a readable size or
// room in the document's pixel budget is left out, and the text goes on without it.
void Reader::finishPicture()
{
    const Picture picture = std::exchange(m_picture, Picture());
    if (picture.kind == PictureKind::None || picture.tooLarge || picture.data.isEmpty())
        return;
    QBuffer buffer;
    buffer.setData(picture.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, picture.kind == PictureKind::Png ? "png" : "jpeg");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return;
    // The size comes from the header, before decoding, so an image too large for the budget does
    // not get its pixels allocated. At 4 bytes a pixel, 4000 by 3000 is 48,000,000 bytes, and
    // eleven such pictures fit in the 536,870,912.
    const qint64 pixelBytes = qint64(size.width()) * size.height() * 4;
    if (pixelBytes > kMaxDecodedPictureBytes - m_decodedPictureBytes)
        return;
    const QImage image = reader.read();
    if (image.isNull())
        return;
    m_decodedPictureBytes += image.sizeInBytes();

    // The format refers to the image by name alone, so the counter keeps the names apart, and the
    // resource is in place before the picture is inserted.
    const QString name = QStringLiteral("rtf-picture-%1").arg(++m_pictureCount);
    m_doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    // Goal sizes are twips, converted like indents.
    const double width = picture.widthGoal > 0 ? twipsToPixels(picture.widthGoal) : image.width();
    const double height = picture.heightGoal > 0 ? twipsToPixels(picture.heightGoal) : image.height();
    // With neither a goal nor a scale, no size is set and the image shows at its own. A scale
    // works on the goal when there is one, otherwise on the image's pixels: 200 wide at 50 percent
    // gives 100.
    if (picture.widthGoal > 0 || picture.scaleX != 100)
        format.setWidth(width * picture.scaleX / 100.0);
    if (picture.heightGoal > 0 || picture.scaleY != 100)
        format.setHeight(height * picture.scaleY / 100.0);

    // Opens a paragraph that is still pending, then inserts the text before the picture; an owed
    // cell tab goes with it. Without the flush the picture would come ahead of that text.
    beginText();
    flushRun();
    if (countPiece())
        m_cursor.insertImage(format);
}

// A short linear search, then the format is built and cached. The key holds font and colour
// numbers, not what they stand for, so whatever changes the font table, the colour table or the
// default font must clear the cache.
QTextCharFormat Reader::charFormat(const CharState &state)
{
    for (const CachedFormat &cached : m_formatCache) {
        if (cached.state == state)
            return cached.format;
    }
    QTextCharFormat format;
    const auto font = m_fonts.constFind(state.font >= 0 ? state.font : m_defaultFont);
    if (font != m_fonts.cend() && !font->family.isEmpty())
        format.setFontFamilies(QStringList{font->family});
    format.setFontPointSize(state.halfPoints / 2.0);
    if (state.bold)
        format.setFontWeight(QFont::Bold);
    if (state.italic)
        format.setFontItalic(true);
    if (state.underline)
        format.setFontUnderline(true);
    if (state.strike)
        format.setFontStrikeOut(true);
    if (state.caps)
        format.setFontCapitalization(state.caps == 1 ? QFont::AllUppercase : QFont::SmallCaps);
    if (state.script)
        format.setVerticalAlignment(state.script == 1 ? QTextCharFormat::AlignSuperScript
                                                      : QTextCharFormat::AlignSubScript);
    if (const QColor foreground = color(state.foreground); foreground.isValid())
        format.setForeground(foreground);
    // A highlight wins over the background colour; an entry without a colour counts as none, so
    // the background then shows.
    QColor background = color(state.highlight);
    if (!background.isValid())
        background = color(state.background);
    if (background.isValid())
        format.setBackground(background);

    constexpr std::size_t kCacheSize = 16;
    if (m_formatCache.size() < kCacheSize) {
        m_formatCache.push_back({state, format});
    } else {
        m_formatCache[m_formatCacheNext] = {state, format};
        m_formatCacheNext = (m_formatCacheNext + 1) % kCacheSize;
    }
    return format;
}

QTextBlockFormat Reader::blockFormat(const ParaState &state) const
{
    QTextBlockFormat format;
    switch (state.alignment) {
    case 1:
        format.setAlignment(Qt::AlignHCenter);
        break;
    case 2:
        format.setAlignment(Qt::AlignRight);
        break;
    case 3:
        format.setAlignment(Qt::AlignJustify);
        break;
    default:
        break;
    }
    if (state.left)
        format.setLeftMargin(twipsToPixels(state.left));
    if (state.right)
        format.setRightMargin(twipsToPixels(state.right));
    if (state.first)
        format.setTextIndent(twipsToPixels(state.first));
    if (state.before)
        format.setTopMargin(twipsToPixels(state.before));
    if (state.after)
        format.setBottomMargin(twipsToPixels(state.after));
    return format;
}

} // namespace

// The limit is tested before parsing starts. The reader keeps pointers into the bytes, which is
// enough because it lives for this one call.
ReadResult readRtf(const QByteArray &bytes)
{
    if (bytes.size() > kRtfMaxBytes)
        return ReadResult::failure(QObject::tr("the document is larger than %1 MB").arg(kRtfMaxBytes / (1024 * 1024)));
    return Reader(bytes).read();
}
