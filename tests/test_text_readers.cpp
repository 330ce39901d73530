// Plain text in many encodings, HTML and pictures. Byte inputs are made here
// from Unicode strings, so a wrong decoding shows as a string difference.
#include "document/dropped_files.h"
#include "document/html_reader.h"
#include "document/plain_text_reader.h"
#include "document/read_stop.h"
#include "document/table_nesting.h"
#include "support/document_facts.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Long enough for uchardet to be sure of the language and the encoding.
const QString kSmartQuotes = QStringLiteral(
    "\u201CSmart quotes\u201D are what a word processor puts in when you type plain ones. It\u2019s the same "
    "for apostrophes \u2014 and for an ellipsis\u2026 Caf\u00E9 au lait, na\u00EFve r\u00E9sum\u00E9.");
// The ISO-8859-2 row is built from this, so it may hold only characters that charset has;
// encoded() aborts on others.
const QString kCzech = QStringLiteral(
    "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148 \u00FAp\u011Bl \u010F\u00E1belsk\u00E9 "
    "\u00F3dy. Kdy\u017E jsem \u0161el v\u010Dera do m\u011Bsta, potkal jsem sv\u00E9ho star\u00E9ho "
    "p\u0159\u00EDtele. \u0158ekl mi, \u017Ee se st\u011Bhuje do Brna a \u017Ee tam bude pracovat v "
    "nemocnici.");
// Goes through ISO-8859-5, KOI8-R and Windows-1251 as well as UTF-8, so it keeps to letters and
// punctuation that all three single-byte charsets have. A long dash or curly quotes would make
// encoded() abort for ISO-8859-5.
const QString kRussian = QStringLiteral(
    "\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
    "\u043C\u044F\u0433\u043A\u0438\u0445 \u0444\u0440\u0430\u043D\u0446\u0443\u0437\u0441\u043A\u0438\u0445 "
    "\u0431\u0443\u043B\u043E\u043A, \u0434\u0430 \u0432\u044B\u043F\u0435\u0439 \u0447\u0430\u044E. "
    "\u0428\u0438\u0440\u043E\u043A\u0430\u044F \u044D\u043B\u0435\u043A\u0442\u0440\u0438\u0444\u0438"
    "\u043A\u0430\u0446\u0438\u044F \u044E\u0436\u043D\u044B\u0445 \u0433\u0443\u0431\u0435\u0440\u043D"
    "\u0438\u0439 \u0434\u0430\u0441\u0442 \u043C\u043E\u0449\u043D\u044B\u0439 \u0442\u043E\u043B"
    "\u0447\u043E\u043A \u043F\u043E\u0434\u044A\u0451\u043C\u0443 \u0441\u0435\u043B\u044C\u0441\u043A"
    "\u043E\u0433\u043E \u0445\u043E\u0437\u044F\u0439\u0441\u0442\u0432\u0430.");
const QString kGreek = QStringLiteral(
    "\u039E\u03B5\u03C3\u03BA\u03B5\u03C0\u03AC\u03B6\u03C9 \u03C4\u03B7\u03BD \u03C8\u03C5\u03C7\u03BF"
    "\u03C6\u03B8\u03CC\u03C1\u03B1 \u03B2\u03B4\u03B5\u03BB\u03C5\u03B3\u03BC\u03AF\u03B1. \u0397 "
    "\u03B3\u03C1\u03AE\u03B3\u03BF\u03C1\u03B7 \u03BA\u03B1\u03C6\u03AD \u03B1\u03BB\u03B5\u03C0\u03BF"
    "\u03CD \u03C0\u03B7\u03B4\u03AC\u03B5\u03B9 \u03C0\u03AC\u03BD\u03C9 \u03B1\u03C0\u03CC \u03C4\u03BF"
    "\u03BD \u03C4\u03B5\u03BC\u03C0\u03AD\u03BB\u03B7 \u03C3\u03BA\u03CD\u03BB\u03BF. \u039A\u03B1\u03BB"
    "\u03B7\u03BC\u03AD\u03C1\u03B1 \u03C3\u03B1\u03C2, \u03C4\u03B9 \u03BA\u03AC\u03BD\u03B5\u03C4\u03B5 "
    "\u03C3\u03AE\u03BC\u03B5\u03C1\u03B1;");
// Holds three ideographic spaces (U+3000) and no ASCII at all. The UTF-16 rows without a byte
// order mark depend on both: U+3000 has its zero in the low byte, where an ASCII character has it
// in the high one.
const QString kJapanese = QStringLiteral(
    "\u3044\u308D\u306F\u306B\u307B\u3078\u3068\u3000\u3061\u308A\u306C\u308B\u3092\u3000\u308F\u304B\u3088"
    "\u305F\u308C\u305D\u3000\u3064\u306D\u306A\u3089\u3080\u3002\u4ECA\u65E5\u306F\u826F\u3044\u5929\u6C17"
    "\u3067\u3059\u306D\u3002\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3092\u66F8\u3044\u3066\u3044\u307E\u3059"
    "\u3002");
const QString kChinese = QStringLiteral(
    "\u6211\u80FD\u541E\u4E0B\u73BB\u7483\u800C\u4E0D\u4F24\u8EAB\u4F53\u3002\u4ECA\u5929\u5929\u6C14\u5F88"
    "\u597D\uFF0C\u6211\u4EEC\u53BB\u516C\u56ED\u6563\u6B65\u5427\u3002\u4E2D\u6587\u6587\u672C\u7684\u7F16"
    "\u7801\u68C0\u6D4B\u9700\u8981\u8DB3\u591F\u957F\u7684\u53E5\u5B50\u3002");
const QString kKorean = QStringLiteral(
    "\uB2E4\uB78C\uC950 \uD5CC \uCCC7\uBC14\uD034\uC5D0 \uD0C0\uACE0\uD30C. \uC624\uB298\uC740 \uB0A0\uC528"
    "\uAC00 \uC88B\uC2B5\uB2C8\uB2E4. \uD55C\uAD6D\uC5B4 \uBB38\uC7A5\uC744 \uCDA9\uBD84\uD788 \uAE38\uAC8C "
    "\uC368\uC57C \uC778\uCF54\uB529\uC744 \uAC10\uC9C0\uD560 \uC218 \uC788\uC2B5\uB2C8\uB2E4.");
// Written with the comma-below letters U+0218 to U+021B, which ISO-8859-16 has. A new accented
// letter here also needs an entry in the table of latin10(), which aborts without one.
const QString kRomanian = QStringLiteral(
    "\u00CEn \u021Bara noastr\u0103 \u0219coala \u00EEncepe toamna. Copiii \u00EE\u0219i preg\u0103tesc "
    "ghiozdanele \u0219i \u00EEnva\u021B\u0103 s\u0103 scrie frumos. \u0218tiin\u021Ba \u0219i arta sunt "
    "importante pentru \u021Bar\u0103, iar p\u0103rin\u021Bii \u00EE\u0219i ajut\u0103 copiii.");
// Latin, Greek, Cyrillic and Japanese in one line, which no single-byte charset can hold. U+1F642
// lies outside the basic plane, so it takes a surrogate pair in UTF-16 and four bytes in UTF-8.
const QString kMixed = QStringLiteral("Gr\u00FC\u00DFe \u2014 \u0395\u03BB\u03BB\u03AC\u03B4\u03B1, "
                                      "\u0420\u043E\u0441\u0441\u0438\u044F, \U0001F642 and \u65E5\u672C.");

// Through Qt's ICU converters; aborts on a name ICU does not know, since
// every row would then test nothing.
QByteArray encoded(const char *charset, const QString &text)
{
    QStringEncoder encoder(charset);
    const QByteArray bytes = encoder.encode(text);
    // hasError() tells something only once the text has been through encode(), so the check comes
    // after it. It catches a sample with a character the charset lacks, which would otherwise
    // reach the test as a substitute.
    if (!encoder.isValid() || encoder.hasError())
        qFatal("cannot encode the sample as %s", charset);
    return bytes;
}

// The charset names that state a byte order write no mark of their own, so the mark is put in
// front by hand. Neither of its two bytes is zero, so the plain literal is long enough as it
// stands.
QByteArray utf16(const QString &text, bool bigEndian)
{
    return QByteArray(bigEndian ? "\xFE\xFF" : "\xFF\xFE") + encoded(bigEndian ? "UTF-16BE" : "UTF-16LE", text);
}

// Takes bare numbers instead of a QString so that a row can hold values that are no characters:
// 0x110000 in big-endian order becomes 00 11 00 00.
QByteArray utf32(const QList<uint> &values, bool bigEndian)
{
    QByteArray bytes;
    for (uint value : values) {
        char unit[4];
        if (bigEndian)
            qToBigEndian<quint32>(value, unit);
        else
            qToLittleEndian<quint32>(value, unit);
        // The length is given because the four bytes usually include zeros and have no terminator.
        bytes.append(unit, 4);
    }
    return bytes;
}

// toUcs4() joins surrogate pairs, so U+1F642 comes out as one value, not two. The mark goes in as
// an ordinary value and gets its byte order from utf32() like the rest.
QList<uint> withBom(const QString &text)
{
    return QList<uint>{0xFEFF} + text.toUcs4();
}

// ICU has no ISO-8859-16, which the decoder reaches through iconv; the
// Romanian sample needs only these letters from it.
QByteArray latin10(const QString &text)
{
    // From Unicode letter to ISO-8859-16 byte. ASCII is not listed because the loop below copies
    // it unchanged.
    static const QHash<char16_t, char> high{
        {u'\u0102', '\xC3'}, {u'\u0103', '\xE3'}, {u'\u00C2', '\xC2'}, {u'\u00E2', '\xE2'}, {u'\u00CE', '\xCE'},
        {u'\u00EE', '\xEE'}, {u'\u0218', '\xAA'}, {u'\u0219', '\xBA'}, {u'\u021A', '\xDE'}, {u'\u021B', '\xFE'},
    };
    QByteArray bytes;
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            bytes += char(c.unicode());
        else if (high.contains(c.unicode()))
            bytes += high.value(c.unicode());
        else
            qFatal("no ISO-8859-16 byte for U+%04X", c.unicode());
    }
    return bytes;
}

// The checksum PNG asks for at the end of each chunk, worked out bit by bit without a table. The
// register starts as all ones and is inverted at the end; a decoder that checks it refuses the
// chunk if either step is left out.
quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (char byte : bytes) {
        crc ^= uchar(byte);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero when it is not, so the
        // polynomial is mixed in just for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lays a chunk out as length, type, data and checksum. The length counts the data alone, while the
// checksum covers type and data together: IEND, with no data, has length 0 and a checksum over its
// four letters.
QByteArray pngChunk(QByteArrayView type, const QByteArray &data)
{
    const QByteArray body = type.toByteArray() + data;
    char number[4];
    QByteArray chunk;
    qToBigEndian<quint32>(quint32(data.size()), number);
    chunk.append(number, 4);
    chunk += body;
    qToBigEndian<quint32>(crc32(body), number);
    chunk.append(number, 4);
    return chunk;
}

// A complete, valid black 1-bit PNG: a few kilobytes on disk, so only its
// declared size can stop it from being decoded.
QByteArray pngBomb(quint32 width, quint32 height)
{
    // IHDR is 13 bytes: width and height at four bytes each, then bit depth, colour type,
    // compression, filter and interlace at one byte each. Those left at zero are valid defaults.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 1; // bit depth; colour type 0 (grey), default methods
    // A row is one filter byte plus its pixels packed eight to a byte and rounded up. For a width
    // of 11000 that is 1 + 1375 = 1376 bytes, and 10000 rows make 13 760 000 zero bytes, which
    // compress very well. The product is taken in qsizetype so that it does not wrap at 32 bits.
    const QByteArray rows(qsizetype(height) * (1 + (width + 7) / 8), '\0');
    const QByteArray zlib = qCompress(rows, 9).mid(4); // qCompress puts the length ahead of the stream
    return QByteArray("\x89PNG\r\n\x1A\n") + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) + pngChunk("IEND", {});
}

// Encodes into memory, for a picture that is to be embedded in a data: URL.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A listening socket on the loopback; the test links no Qt network module.
class LoopbackListener
{
public:
    // Leaves the port at 0 when a step fails, and the test checks for that before it uses the
    // address. The port is not set before bind(), so the system picks a free one and test runs do
    // not collide.
    LoopbackListener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: getsockname() can report the chosen port only after bind(), and it
        // overwrites the address with it. The chain stops at the first call that fails.
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0
            || listen(m_socket, 4) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    // The socket may be open even if the constructor gave up after bind() or listen(), so the
    // descriptor is tested here and not the port.
    ~LoopbackListener()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    // A copy would hold the same descriptor and close it a second time.
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    quint16 port() const { return m_port; }
    // True once a client has connected. The system completes connections up to the backlog without
    // accept(), and a waiting one makes the socket readable. A timeout gives 0 and an error gives
    // -1, both of which read as false.
    bool connectionWaiting(int milliseconds) const
    {
        pollfd waiting{m_socket, POLLIN, 0};
        return poll(&waiting, 1, milliseconds) > 0;
    }

private:
    // Stays negative when no socket could be made, which keeps the destructor from closing
    // something else.
    int m_socket = -1;
    // In host byte order; 0 means the listener is not usable.
    quint16 m_port = 0;
};

// One red pixel, with red the first colour of its palette; Qt writes no GIF.
const QByteArray kRedGif = QByteArray::fromHex("474946383961010001008000"
                                               "00ff0000000000"
                                               "2c00000000010001000002024401003b");

} // namespace

// Most slots come in pairs: the one ending in _data fills a table and its partner runs once for
// each row, fetching the columns by name. The names and types in addColumn and QFETCH therefore
// have to agree. The text and HTML tests carry their input in the rows, while pictures() reads
// files that initTestCase() has written to the shared folder.
class TextReadersTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this first, and if it fails the other slots do not run, so pictures() never
    // works on a half-filled folder.
    void initTestCase();

    void decodesEncodings_data();
    void decodesEncodings();
    void paragraphsFromLineBreaks_data();
    void paragraphsFromLineBreaks();
    void utf16WithoutByteOrderMark_data();
    void utf16WithoutByteOrderMark();

    void htmlCharset_data();
    void htmlCharset();
    void htmlText_data();
    void htmlText();
    void htmlHostileNesting_data();
    void htmlHostileNesting();
    void htmlLinkColourFromClass_data();
    void htmlLinkColourFromClass();
    void htmlKeepsFormatting();
    void htmlLoadsNothingFromOutside();

    void pictures_data();
    void pictures();

private:
    QString picturePath(const QString &name) const { return m_pictures.filePath(name); }
    void writePicture(const QString &name, const QByteArray &bytes);
    void writePdf(const QString &name, QSizeF points, const QList<QColor> &pages);

    // Deletes the folder and the files in it when the test object goes.
    QTemporaryDir m_pictures;
};

// The checks here return from this helper and not from its caller, but they still mark the running
// test as failed. The file is flushed and closed when it goes out of scope, so it is complete by
// the time the call returns.
void TextReadersTest::writePicture(const QString &name, const QByteArray &bytes)
{
    QFile file(picturePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Writes one page per colour, each filled from edge to edge, so the colour at the centre of a
// rendered page tells which page it was.
void TextReadersTest::writePdf(const QString &name, QSizeF points, const QList<QColor> &pages)
{
    QPdfWriter writer(picturePath(name));
    // Size and margins are set before the painter starts, because starting it opens the first page
    // with the layout in force at that moment.
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The painter already stands on the first page, so a new one is begun only from the second
        // colour on. Asking for one each time would put a blank page in front.
        if (i > 0)
            QVERIFY(writer.newPage());
        // width() and height() are in the writer's own device pixels, not in points, and with no
        // margins they cover the whole page.
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), pages.at(i));
    }
    // end() finishes the document and reports whether that worked, which the destructor would not
    // do.
    QVERIFY(painter.end());
}

void TextReadersTest::initTestCase()
{
    QVERIFY(m_pictures.isValid());

    // 40 × 30 is the size the rows of pictures_data() expect back. The sides differ so that a
    // picture with width and height swapped would show.
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    // No suffixes: the format has to come from the content.
    for (const char *format : {"png", "jpeg", "bmp", "webp", "tiff"}) {
        // The format is passed by name because the file name gives the writer nothing to choose it
        // by.
        QImageWriter writer(picturePath(QStringLiteral("picture-%1").arg(QLatin1String(format))), format);
        QVERIFY2(writer.write(red), qPrintable(writer.errorString()));
    }
    writePicture(QStringLiteral("picture-gif"), kRedGif);
    writePicture(QStringLiteral("picture-svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
                                                "<rect width=\"40\" height=\"30\" fill=\"#ff0000\"/></svg>");
    // Two colours, so that rendering the second page instead of the first would give blue and fail
    // the row that expects red.
    writePdf(QStringLiteral("two-pages-pdf"), QSizeF(200, 100), {Qt::red, Qt::blue});
    // At 144 dpi this page would come to 4000 × 2000 pixels, which is what makes it a case for the
    // size cap.
    writePdf(QStringLiteral("poster-pdf"), QSizeF(2000, 1000), {Qt::green});

    QFile png(picturePath(QStringLiteral("picture-png")));
    QVERIFY(png.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = png.readAll();
    // Half of a real PNG still opens with the signature, so it is recognised as a picture and has
    // to fail in decoding. The file written above is closed by now, so the bytes read are
    // complete.
    writePicture(QStringLiteral("truncated-png"), pngBytes.left(pngBytes.size() / 2));
    // 11000 × 10000 is 110 million pixels; the file is valid apart from that.
    writePicture(QStringLiteral("bomb-png"), pngBomb(11000, 10000));
    writePicture(QStringLiteral("huge-svg"),
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12000\" height=\"10000\">"
                 "<rect width=\"12000\" height=\"10000\" fill=\"#ff0000\"/></svg>");
    writePicture(QStringLiteral("text.png"), "Dear diary,\nthe picture I meant to attach is elsewhere.\n");
    // "P1" followed by white space is how a plain PBM picture begins, so a format check that looks
    // at the first bytes alone would take this note for one.
    writePicture(QStringLiteral("pbm-like-text"), "P1 is the first point on the agenda.\nP2 follows.\n");
    // Qt's SVG plugin claims anything that opens with an XML declaration.
    writePicture(QStringLiteral("page.xhtml"), "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                                               "<body><p>Hello</p></body></html>\n");
    writePicture(QStringLiteral("letter.rtf"), "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Times;}}\\f0 Hello.\\par}");
    writePicture(QStringLiteral("empty"), {});
    // Has the PDF header and end marker but no pages and no cross-reference table, so it passes
    // for a PDF by its start and cannot be rendered.
    writePicture(QStringLiteral("broken-pdf"), "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n%%EOF\n");
}

void TextReadersTest::decodesEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("UTF-8") << kMixed.toUtf8() << kMixed;
    // The expected text has no U+FEFF: the mark must be dropped and not left as an invisible first
    // character.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + kMixed.toUtf8() << kMixed;
    // Read as Latin-1, the pair C3 A9 would be two characters, U+00C3 and U+00A9, and no byte here
    // forbids that. Valid UTF-8 therefore has to win over a single-byte reading.
    QTest::newRow("UTF-8 that is also valid Latin-1")
        << QByteArray("Caf\xC3\xA9 na\xC3\xAFve") << QStringLiteral("Caf\u00E9 na\u00EFve");
    // A lead byte at the very end is no UTF-8 character cut short.
    QTest::newRow("Latin-1 accent as the last byte")
        << QByteArray("A sentence in plain English that ends with an accent, as in caf\xE9")
        << QStringLiteral("A sentence in plain English that ends with an accent, as in caf\u00E9");
    QTest::newRow("UTF-16LE with BOM") << utf16(kMixed, false) << kMixed;
    QTest::newRow("UTF-16BE with BOM") << utf16(kMixed, true) << kMixed;
    // The bytes are the mark, then 'a', 0xD800 with no partner, and 'b'. The literal is split
    // because a hex escape runs on over hex digits, so "\xD8b" would be one escape; the length 8
    // is given because of the zeros. One replacement character is expected and the text after it
    // is kept.
    QTest::newRow("UTF-16 unpaired surrogate") << QByteArray("\xFF\xFE"
                                                             "a\0"
                                                             "\x00\xD8"
                                                             "b\0",
                                                             8)
                                               << QStringLiteral("a\uFFFDb");
    QTest::newRow("UTF-32LE with BOM") << utf32(withBom(kMixed), false) << kMixed;
    QTest::newRow("UTF-32BE with BOM") << utf32(withBom(kMixed), true) << kMixed;
    // 0x110000 is the first value past the last code point. It becomes a single U+FFFD and reading
    // goes on to the 'b'.
    QTest::newRow("UTF-32 past U+10FFFF") << utf32({0xFEFF, 'a', 0x110000, 'b'}, true) << QStringLiteral("a\uFFFDb");

    // Windows-1252 has its curly quotes and dash at bytes that are control characters in
    // ISO-8859-1, so settling for Latin-1 would show here.
    QTest::newRow("Windows-1252 smart quotes") << encoded("windows-1252", kSmartQuotes) << kSmartQuotes;
    QTest::newRow("ISO-8859-2 Czech") << encoded("ISO-8859-2", kCzech) << kCzech;
    QTest::newRow("ISO-8859-5 Russian") << encoded("ISO-8859-5", kRussian) << kRussian;
    QTest::newRow("ISO-8859-7 Greek") << encoded("ISO-8859-7", kGreek) << kGreek;
    QTest::newRow("KOI8-R Russian") << encoded("KOI8-R", kRussian) << kRussian;
    QTest::newRow("Shift_JIS Japanese") << encoded("Shift_JIS", kJapanese) << kJapanese;
    // ISO-2022-JP switches character sets with escape sequences and stays below 0x80 throughout.
    // Its bytes are therefore valid ASCII and UTF-8 too, and a check for valid UTF-8 alone would
    // let them through undecoded.
    QTest::newRow("ISO-2022-JP Japanese") << encoded("ISO-2022-JP", kJapanese) << kJapanese;
    QTest::newRow("GB18030 Chinese") << encoded("GB18030", kChinese) << kChinese;
    QTest::newRow("GBK Chinese") << encoded("GBK", kChinese) << kChinese;
    QTest::newRow("EUC-KR Korean") << encoded("EUC-KR", kKorean) << kKorean;
    // Encoded by latin10(), not by encoded(), since ICU cannot write this charset.
    QTest::newRow("ISO-8859-16 Romanian") << latin10(kRomanian) << kRomanian;

    // Detection samples a stretch from the first byte that is not ASCII;
    // sampling from the start would see only ASCII here.
    const QString preamble = QStringLiteral("Plain ASCII preamble line.\n").repeated(50'000);
    // The preamble is 27 characters taken 50 000 times, or 1 350 000 bytes. The expected text
    // includes all of it, so sampling may not shorten what is decoded.
    QTest::newRow("KOI8-R after a megabyte of ASCII") << encoded("KOI8-R", preamble + kRussian) << preamble + kRussian;

    // The fixed seed gives the same 4096 bytes on each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    QByteArray noise(4096, '\0');
    for (char &byte : noise)
        byte = char(random.bounded(256));
    // Latin-1 gives each byte the code point of the same number, so this fallback loses nothing:
    // 4096 bytes become 4096 characters.
    QTest::newRow("binary noise reads as Latin-1") << noise << QString::fromLatin1(noise);
}

void TextReadersTest::decodesEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(decodePlainText(bytes), expected);
}

void TextReadersTest::paragraphsFromLineBreaks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("LF") << QByteArray("one\ntwo") << QStringList{"one", "two"};
    // A break at the end of the text opens one more, empty paragraph, so two breaks give three
    // paragraphs.
    QTest::newRow("CRLF") << QByteArray("one\r\ntwo\r\n") << QStringList{"one", "two", ""};
    QTest::newRow("lone CR") << QByteArray("one\rtwo") << QStringList{"one", "two"};
    // The first CR has no LF directly after it and is a break by itself; the second pairs with the
    // LF. That makes two breaks with an empty paragraph between them.
    QTest::newRow("CR CR LF") << QByteArray("one\r\r\ntwo") << QStringList{"one", "", "two"};
    // The lengths in these rows are given because QByteArray would otherwise stop at the first
    // zero. Ten bytes here take in the zero after "two", which must not show up in the paragraph
    // either.
    QTest::newRow("NUL bytes") << QByteArray("o\0ne\0\ntwo\0", 10) << QStringList{"one", "two"};
    // The zero has to be gone before line breaks are matched up. Otherwise the CR and the LF would
    // count as two breaks and leave an empty paragraph between the words.
    QTest::newRow("NUL between CR and LF") << QByteArray("one\r\0\ntwo", 9) << QStringList{"one", "two"};
    QTest::newRow("UTF-16 CRLF and NUL") << utf16(QStringLiteral("one\r\n\u0000two"), false)
                                         << QStringList{"one", "two"};
    // No input still gives a valid document, which has one empty paragraph and not none.
    QTest::newRow("empty") << QByteArray() << QStringList{""};
}

void TextReadersTest::paragraphsFromLineBreaks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    const ReadResult result = readPlainText(bytes);
    QVERIFY(result);
    QCOMPARE(blockTexts(*result.document), expected);
}

void TextReadersTest::utf16WithoutByteOrderMark_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // null: any reading but UTF-16

    const QString emoji = QStringLiteral("Smile \U0001F600 and \U0001F44D, twice \U0001F600\n");
    for (const bool bigEndian : {false, true}) {
        const char *order = bigEndian ? "UTF-16BE" : "UTF-16LE";
        // Names a row after the text and the byte order, as in "ASCII UTF-16LE". The return type
        // is written out because plain deduction would drop the reference, and the columns must be
        // streamed into the row that Qt Test keeps.
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(what), QLatin1String(order))));
        };
        row("ASCII") << encoded(order, QStringLiteral("Hello world\n")) << QStringLiteral("Hello world\n");
        row("mixed scripts") << encoded(order, kMixed) << kMixed;
        // Ideographic spaces put zeros on the side ASCII does not.
        row("Japanese, no ASCII") << encoded(order, kJapanese) << kJapanese;
        // Line breaks and ideographic spaces pull in opposite directions: in little-endian order
        // U+000A is 0A 00 and U+3000 is 00 30. Zeros thus turn up on both sides, and counting them
        // on one side alone does not settle the order.
        row("Japanese with line breaks") << encoded(order, kJapanese + u'\n' + kJapanese + u'\n')
                                         << kJapanese + u'\n' + kJapanese + u'\n';
        // Each emoji is a surrogate pair, so a check that refuses surrogates would wrongly reject
        // this text.
        row("outside the basic plane") << encoded(order, emoji) << emoji;
    }
    QTest::newRow("Latin-1") << encoded("ISO-8859-1", QStringLiteral("Caf\u00E9 au lait, na\u00EFve r\u00E9sum\u00E9"))
                             << QStringLiteral("Caf\u00E9 au lait, na\u00EFve r\u00E9sum\u00E9");
    QTest::newRow("UTF-8") << kMixed.toUtf8() << kMixed;
    // The literal has 47 characters, so a length of 48 takes in its terminating zero, hence the
    // U+0000 at the end of the expected text. decodePlainText() keeps zeros; they are absent only
    // from the paragraphs that readPlainText() makes.
    QTest::newRow("ASCII with a few NULs")
        << QByteArray("plain text\0 with a\0 stray zero byte or two here", 48)
        << QStringLiteral("plain text\u0000 with a\u0000 stray zero byte or two here\u0000");
    // The start of a PNG for a picture of one pixel: many zeros, as in UTF-16, but an odd 29
    // bytes, which cannot be whole two-byte units.
    QTest::newRow("binary header") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 29)
                                   << QString();
    QTest::newRow("zero bytes only") << QByteArray(64, '\0') << QString();
}

void TextReadersTest::utf16WithoutByteOrderMark()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString text = decodePlainText(bytes);
    if (!expected.isNull()) {
        QCOMPARE(text, expected);
        return;
    }
    // The division drops an odd last byte, so 29 bytes are compared as 14 units. fromUtf16() uses
    // the machine's own byte order when no mark leads, so on a little-endian machine this check
    // and the big-endian one below cover both orders.
    QVERIFY(text != QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2));
    QStringDecoder bigEndian(QStringConverter::Utf16BE);
    QVERIFY(text != QString(bigEndian.decode(bytes)));
}

void TextReadersTest::htmlText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // The loop condition holds a '<' followed by a letter, which looks like the start of a tag if
    // the script is not skipped as raw text.
    QTest::newRow("script in the body") << QByteArray("<p>before</p><script>for(i=0;i<n;i++){}</script><p>after</p>")
                                        << QStringLiteral("before\nafter");
    // The string in the script opens a <style> that has no real end tag. Were it taken for markup,
    // it could swallow the paragraph after the script.
    QTest::newRow("script holding markup")
        << QByteArray("<p>one</p><script>document.write('<html><style>p{}<\\/style><p>no');</script><p>two</p>")
        << QStringLiteral("one\ntwo");
    QTest::newRow("style in the body") << QByteArray("<p>one</p><style>p < b { color: red }</style><p>two</p>")
                                       << QStringLiteral("one\ntwo");
    QTest::newRow("template") << QByteArray("<p>one</p><template><p>inert</p></template><p>two</p>")
                              << QStringLiteral("one\ntwo");
    // Although no script is run, the fallback text is expected to stay out of the document.
    QTest::newRow("noscript") << QByteArray("<p>one</p><noscript><p>enable scripts</p></noscript><p>two</p>")
                              << QStringLiteral("one\ntwo");
    // A textarea holds text and no elements, so the tags inside it are shown as typed and do not
    // turn the letter bold.
    QTest::newRow("textarea shows its text as text")
        << QByteArray("<p>one <textarea>a <b>b</b></textarea> two</p>") << QStringLiteral("one a <b>b</b> two");
    // "<!-->" is a complete, empty comment in HTML. If it were read as an opening without an end,
    // "three" would be lost; as it stands the word follows the closed paragraph and gets one of
    // its own.
    QTest::newRow("comments") << QByteArray("<p>one<!-- <p>hidden</p> --> two</p><!-->three")
                              << QStringLiteral("one two\nthree");
    // The choices go and the spaces around them collapse to one. The option elements are left
    // open, so the skipping has to end at the select and datalist tags.
    QTest::newRow("select options") << QByteArray(
        "<p>pick <select><option>red<option>green</select> <datalist><option>x</datalist>done</p>")
                                    << QStringLiteral("pick done");
    // "&eacute" counts even without its semicolon. "&notin;" has to match the longest name,
    // U+2209; stopping at "&not" would give U+00AC and a stray "in;".
    QTest::newRow("character references") << QByteArray("<p>&amp; &eacute &lt;b&gt; &#x1F600; &#8212; &notin;</p>")
                                          << QStringLiteral("& \u00E9 <b> \U0001F600 \u2014 \u2209");
    // The </b> arrives while <i> is still open, and <p> ends the paragraph before it. Only the
    // text is compared here, not which words are bold or italic.
    QTest::newRow("misnested tags") << QByteArray("<p><b>bold <i>both</b> italic</i><p>next")
                                    << QStringLiteral("bold both italic\nnext");
    QTest::newRow("head contents") << QByteArray("<title>Title</title><meta name=x content=y><p>body")
                                   << QStringLiteral("body");
    // The label contradicts the mark on purpose of the row: were KOI8-R believed, the UTF-8 bytes
    // would decode to other letters.
    QTest::newRow("UTF-8 BOM over a meta charset")
        << QByteArray("\xEF\xBB\xBF<meta charset=\"koi8-r\"><p>") + kRussian.toUtf8() << kRussian;
    QTest::newRow("UTF-16LE without BOM")
        << encoded("UTF-16LE", QStringLiteral("<p>\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3002</p>\n"))
        << QStringLiteral("\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3002");
    QTest::newRow("UTF-16BE without BOM") << encoded("UTF-16BE", QStringLiteral("<p>") + kMixed) << kMixed;
}

void TextReadersTest::htmlText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const ReadResult result = readHtml(bytes);
    QVERIFY(result);
    QCOMPARE(result.document->toPlainText(), expected);
}

void TextReadersTest::htmlHostileNesting_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // the text, its white space simplified
    QTest::addColumn<int>("tableDepth");

    const auto times = [](const QByteArray &part, int count) { return part.repeated(count); };
    // Half a megabyte of opening tags. Code that calls itself once per open element would be at
    // risk of running out of stack here.
    QTest::newRow("100 000 nested divs") << times("<div>", 100000) + "deep" + times("</div>", 100000) + "<p>after"
                                         << QStringLiteral("deep after") << 0;
    QTest::newRow("100 000 unclosed spans") << times("<span>", 100000) + "x" << QStringLiteral("x") << 0;
    // The innermost text must survive even though the levels past kMaxTableNesting do not: 5000
    // tables go in and exactly that many levels come out.
    QTest::newRow("5 000 nested tables") << times("<table><tr><td>", 5000) + "inner" + times("</td></tr></table>", 5000)
                                         << QStringLiteral("inner") << kMaxTableNesting;
    // A path closed by "/>" inside an SVG is finished at once. If the 2000 of them counted as open
    // levels, the table after them would be taken for deeply nested and would not come back as a
    // table of depth 1.
    QTest::newRow("self-closed SVG paths before a table")
        << "<svg>" + times("<path d=\"M0 0\"/>", 2000) + "</svg><table><tr><td>a</td><td>b</td></tr></table>"
        << QStringLiteral("a b") << 1;
    // Closing a div also ends the span left open in it, so the depth returns to where it was after
    // each of the 2000 parts and must not add up.
    QTest::newRow("spans left open in closed divs")
        << times("<div><span>w</div>", 2000) + "<table><tr><td>a</td></tr></table>"
        << (QStringLiteral("w ").repeated(2000) + u'a') << 1;
    // A new link ends the one before it, since links do not nest in HTML, so 2000 opening tags are
    // not 2000 levels.
    QTest::newRow("links left open") << times("<a href=\"#x\">l ", 2000) + "<table><tr><td>a</td></tr></table>"
                                     << (QStringLiteral("l ").repeated(2000) + u'a') << 1;
    QTest::newRow("markup in a script is not nesting")
        << "<script>" + times("<div>", 2000) + "</script><table><tr><td>a</td></tr></table>" << QStringLiteral("a")
        << 1;
}

namespace {

// The largest number of tables on one path down from the frame. Frames that are not tables add
// nothing but are still searched: a table in the cell of another gives 2, two tables side by side
// give 1, and no table gives 0.
int tableDepth(const QTextFrame *frame)
{
    int deepest = 0;
    for (const QTextFrame *child : frame->childFrames())
        deepest = qMax(deepest, tableDepth(child) + (qobject_cast<const QTextTable *>(child) ? 1 : 0));
    return deepest;
}

} // namespace

// Pages that nest without end keep their text, are read in moments and
// can be laid out.
void TextReadersTest::htmlHostileNesting()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(int, tableDepth);
    const ReadResult result = readHtml(bytes);
    QVERIFY(result);
    // simplified() turns each run of white space, paragraph ends included, into one space, so
    // "deep" and "after" in separate paragraphs compare equal to "deep after".
    QCOMPARE(result.document->toPlainText().simplified(), expected);
    // The leading :: is needed because the fetched column of the same name hides the function.
    QCOMPARE(::tableDepth(result.document->rootFrame()), tableDepth);
    // Asking for the size at a set width makes the document lay itself out, which has to cope with
    // whatever nesting the reader left in.
    result.document->setTextWidth(800);
    QVERIFY(result.document->documentLayout()->documentSize().height() > 0);
}

void TextReadersTest::htmlLinkColourFromClass_data()
{
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("class on the link") << QByteArray("<p><a class=\"c3\" href=\"https://example.com/\">link</a></p>");
    // The colour sits on an element inside the link here, so the link's default look must not
    // override it.
    QTest::newRow("class on a span in the link")
        << QByteArray("<p><a href=\"https://example.com/\"><span class=\"c3\">link</span></a></p>");
}

// Exported pages colour their links through a class of a <style> block.
void TextReadersTest::htmlLinkColourFromClass()
{
    QFETCH(QByteArray, body);
    // The @import comes before the class rules, so a style reader that stumbles over it would lose
    // them. The body's own class sets black, which the link must not end up with.
    const ReadResult result =
        readHtml("<html><head><style type=\"text/css\">@import url('https://fonts.example.com/css');"
                 ".c1{color:#000000}.c3{color:#1155cc;text-decoration:underline}</style></head><body class=\"c1\">"
                 + body + "</body></html>");
    QVERIFY(result);
    // find() returns a cursor with the match selected. If the text were missing, the cursor would
    // be null and the anchor check below would fail.
    const QTextCharFormat format = result.document->find(QStringLiteral("link")).charFormat();
    QVERIFY(format.isAnchor());
    QCOMPARE(format.foreground().color(), QColor(0x11, 0x55, 0xcc));
    QVERIFY(format.fontUnderline());
}

void TextReadersTest::htmlCharset_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // These samples are a word or two long, so detection has little to go on and the rows that
    // declare a charset depend on the declaration.
    const QString hello = QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440");
    const QString konnichiwa = QStringLiteral("\u3053\u3093\u306B\u3061\u306F");

    // ISO-8859-15 differs from the Latin-1 that detection settles on for
    // short text in a few places, the euro sign among them.
    QTest::newRow("meta charset") << QByteArray(
        "<html><head><meta charset=\"iso-8859-15\"></head><body><p>Prix : 5 \xA4, caf\xE9</p>")
                                  << QStringLiteral("Prix : 5 \u20AC, caf\u00E9");
    // Upper-case markup with the charset inside the content value. Byte 0xA4 is the euro sign in
    // ISO-8859-15 and U+00A4 in Latin-1, so the result shows whether the label was used.
    QTest::newRow("http-equiv content type")
        << QByteArray("<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-15\">"
                      "</HEAD><BODY>5 \xA4</BODY></HTML>")
        << QStringLiteral("5 \u20AC");
    QTest::newRow("meta charset Windows-1251")
        << QByteArray("<html><head><meta charset=\"windows-1251\"></head><body><p>") + encoded("windows-1251", hello)
               + "</p></body></html>"
        << hello;
    QTest::newRow("http-equiv Shift_JIS")
        << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"><p>")
               + encoded("Shift_JIS", konnichiwa)
        << konnichiwa;
    // The first label is inside a comment and the second counts. Searching the bytes for the first
    // "charset=" would pick KOI8-R, where 0xA4 is not the euro sign.
    QTest::newRow("meta in a comment is ignored")
        << QByteArray("<!-- <meta charset=\"koi8-r\"> --><meta charset='iso-8859-15'><p>5 \xA4")
        << QStringLiteral("5 \u20AC");
    QTest::newRow("BOM outranks meta") << QByteArray("\xEF\xBB\xBF<meta charset=\"windows-1251\"><p>") + hello.toUtf8()
                                       << hello;
    QTest::newRow("UTF-16LE with BOM") << utf16(QStringLiteral("<p>") + konnichiwa, false) << konnichiwa;
    QTest::newRow("UTF-8 without a declaration") << (QStringLiteral("<p>") + hello).toUtf8() << hello;
    // Bytes 0x93, 0x94 and 0x96 are control characters in true ISO-8859-1. Browsers read that
    // label as Windows-1252, and the quotes and dash expected here follow from doing the same.
    QTest::newRow("ISO-8859-1 label carries Windows-1252 quotes")
        << QByteArray("<meta charset=iso-8859-1><p>\x93Quoted\x94 \x96 caf\xE9")
        << QStringLiteral("\u201CQuoted\u201D \u2013 caf\u00E9");
    // The bytes are not valid UTF-8, so the label cannot be right and has to give way to
    // detection. The long sample is used because detection needs enough text.
    QTest::newRow("UTF-8 label on Windows-1251 bytes")
        << QByteArray("<meta charset=\"utf-8\"><p>") + encoded("windows-1251", kRussian) << kRussian;
    // An empty page is read successfully. The null string expected here compares equal to the
    // empty text of the document.
    QTest::newRow("empty") << QByteArray() << QString();
}

void TextReadersTest::htmlCharset()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const ReadResult result = readHtml(bytes);
    QVERIFY(result);
    QCOMPARE(result.document->toPlainText(), expected);
}

void TextReadersTest::htmlKeepsFormatting()
{
    const ReadResult result = readHtml("<p><b>bold</b> and <span style=\"color:#ff0000\">red</span></p>"
                                       "<table><tr><td>a</td><td>b</td></tr></table>");
    QVERIFY(result);
    const QTextDocument &document = *result.document;

    QCOMPARE(document.find(QStringLiteral("bold")).charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(document.find(QStringLiteral("red")).charFormat().foreground().color(), QColor(Qt::red));

    // One child frame means the table is the sole frame and was not wrapped in another.
    const QList<QTextFrame *> frames = document.rootFrame()->childFrames();
    QCOMPARE(frames.size(), 1);
    const auto *table = qobject_cast<QTextTable *>(frames.first());
    QVERIFY(table);
    QCOMPARE(table->rows(), 1);
    QCOMPARE(table->columns(), 2);
    QCOMPARE(table->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("b"));
}

void TextReadersTest::htmlLoadsNothingFromOutside()
{
    // A page refers to a style sheet and a picture in a local folder, to the same two on a
    // loopback server, and to a picture embedded in the page itself. Only the last may be loaded.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage green(4, 4, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString localPicture = dir.filePath(QStringLiteral("local.png"));
    QVERIFY(green.save(localPicture));
    const QString localStyle = dir.filePath(QStringLiteral("local.css"));
    QFile style(localStyle);
    QVERIFY(style.open(QIODevice::WriteOnly));
    style.write("p { font-weight: bold }");
    // Closed before the page is read, so that the rule is on disk and a reader that did follow the
    // link would find it.
    style.close();

    const LoopbackListener server;
    QVERIFY(server.port() != 0);
    const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    const QString inlinePicture =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(green).toBase64());

    // The style address on the server and the picture there both use %2. All four values go into
    // one arg() call, which fills them in a single pass, so a percent sign inside an address is
    // not taken for a placeholder.
    const QString html = QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\">"
                                        "<link rel=\"stylesheet\" href=\"%2style.css\"></head><body>"
                                        "<p>text</p><img src=\"%3\"><img src=\"%2picture.png\"><img src=\"%4\">"
                                        "</body></html>")
                             .arg(QUrl::fromLocalFile(localStyle).toString(), remote,
                                  QUrl::fromLocalFile(localPicture).toString(), inlinePicture);
    const ReadResult result = readHtml(html.toUtf8());
    QVERIFY(result);
    QTextDocument &document = *result.document;

    // Drawing makes the document ask for its pictures, so an attempt to load one that waits until
    // layout is provoked too. What lands on the canvas is not looked at.
    QImage canvas(400, 400, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    document.drawContents(&painter);
    painter.end();

    // Bold text would mean that the local style sheet had been applied.
    QVERIFY(document.find(QStringLiteral("text")).charFormat().fontWeight() != QFont::Bold);
    QVERIFY(document.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(localPicture)).isNull());
    // The counterpart to the check above: the embedded picture is there, so the missing local one
    // is not just a sign that pictures never load.
    QVERIFY(!document.resource(QTextDocument::ImageResource, QUrl(inlinePicture)).isNull());
    // Checked last, after reading and drawing have both had the chance to connect. The wait leaves
    // a late connection 100 ms to show up.
    QVERIFY(!server.connectionWaiting(100));
}

void TextReadersTest::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size"); // invalid when no picture should come back
    QTest::addColumn<QColor>("centre");

    for (const char *format : {"png", "jpeg", "bmp", "webp", "tiff", "svg"})
        QTest::newRow(format) << QStringLiteral("picture-%1").arg(QLatin1String(format)) << QSize(40, 30)
                              << QColor(Qt::red);
    // With a size of 1 × 1 the centre is pixel 0, 0, since 1 / 2 is 0 in whole numbers.
    QTest::newRow("gif") << "picture-gif" << QSize(1, 1) << QColor(Qt::red);
    // 144 dpi: two pixels a point.
    QTest::newRow("first page of a PDF") << "two-pages-pdf" << QSize(400, 200) << QColor(Qt::red);
    // 2000 × 1000 points at two pixels a point would be 4000 × 2000. The expected size is half of
    // that on both sides, so the cap keeps the proportions.
    QTest::newRow("large PDF page capped") << "poster-pdf" << QSize(2000, 1000) << QColor(Qt::green);

    QTest::newRow("text named .png") << "text.png" << QSize() << QColor();
    QTest::newRow("text that opens like PBM") << "pbm-like-text" << QSize() << QColor();
    QTest::newRow("XHTML") << "page.xhtml" << QSize() << QColor();
    QTest::newRow("RTF") << "letter.rtf" << QSize() << QColor();
    QTest::newRow("empty file") << "empty" << QSize() << QColor();
    QTest::newRow("truncated PNG") << "truncated-png" << QSize() << QColor();
    QTest::newRow("broken PDF") << "broken-pdf" << QSize() << QColor();
    QTest::newRow("PNG declaring 110 megapixels") << "bomb-png" << QSize() << QColor();
    QTest::newRow("SVG declaring 120 megapixels") << "huge-svg" << QSize() << QColor();
    QTest::newRow("missing file") << "no-such-file" << QSize() << QColor();
    // Resolves to the picture folder itself, which exists but cannot be read as a file.
    QTest::newRow("folder") << "." << QSize() << QColor();
}

void TextReadersTest::pictures()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QColor, centre);

    const QImage image = readDroppedFile(QFile::encodeName(picturePath(name)), ReadStop()).picture;
    if (!size.isValid()) {
        // The row asks only that no picture comes back; what else the result holds is not checked
        // here.
        QVERIFY(image.isNull());
        return;
    }
    QCOMPARE(image.size(), size);
    // JPEG and lossy WebP shift colours a little.
    const QColor got = image.pixelColor(size.width() / 2, size.height() / 2);
    // Adds up the differences of the three channels. Red against blue comes to 510, so the limit
    // of 48 below forgives lossy compression but not a wrong page or swapped channels.
    const int distance =
        qAbs(got.red() - centre.red()) + qAbs(got.green() - centre.green()) + qAbs(got.blue() - centre.blue());
    QVERIFY2(distance < 48, qPrintable(got.name()));
}

// Creates the application object before the tests run; text documents, fonts and painting need
// one.
QTEST_MAIN(TextReadersTest)
#include "test_text_readers.moc"
