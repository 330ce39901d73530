// Reading large documents through the same code as the document window's
// import (and vellicue-read): a 10 MB RTF, 10 MB of plain text and three
// docx files — one with 10 MB of document XML, two that are themselves
// 10 MB on disk: one of text alone (varied words compress far less than
// repeated sentences, so it holds six times as much XML) and one of
// photographs among text, as large office files mostly are — and a 10 MB
// HTML page of paragraphs, tables and scripts, generated once into a
// temporary folder.
//
//   build/bench/bench_readers
#include "document/document_import.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// That is 10,485,760 bytes. The loops below test the size before they add a paragraph, so a text
// overshoots this by at most what one pass appends, plus its closing tags.
constexpr qsizetype kTargetBytes = 10 * 1024 * 1024;

// Goes into RTF, XML and HTML unescaped, so it must stay free of backslashes, braces, ampersands
// and angle brackets.
const QByteArray kSentence = "Good evening and welcome. Tonight we look at how a teleprompter keeps a speaker's "
                             "eyes on the lens, line after line, while the words roll by at an even pace.";

// Each paragraph switches font, size, weight and colour inside braced groups, so the formatting
// ends with the group and does not leak into the next paragraph.
QByteArray rtfScript()
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\froman Times;}}"
                     "{\\colortbl;\\red200\\green0\\blue0;\\red0\\green0\\blue160;}\n";
    int paragraph = 0;
    while (rtf.size() < kTargetBytes) {
        // The accented letter is a byte of code page 1252, which the header declares, and the dash
        // is a Unicode escape whose question mark is the fallback for readers that lack it. The
        // counter is raised inside the expression, so numbering starts at 1.
        rtf += "\\pard\\ql\\f0\\fs28 " + kSentence + " {\\b bold words} and {\\i\\cf1 coloured italics} "
               + "{\\f1\\fs32\\ul in another face}, caf\\'e9 \\u8212? paragraph " + QByteArray::number(++paragraph)
               + ".\\par\n";
    }
    // Closes the group that the header opened; without it the document would be unbalanced.
    return rtf + "}";
}

// The text is inserted as it is, so callers must pass nothing that XML would need escaped.
// Preserved space keeps the blanks at the run borders, which separate the plain, bold and italic
// runs.
QByteArray docxParagraph(const QByteArray &text, int paragraph)
{
    return "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t xml:space=\"preserve\">" + text
           + " </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>bold words</w:t></w:r>"
           + "<w:r><w:rPr><w:i/><w:color w:val=\"C80000\"/><w:sz w:val=\"32\"/></w:rPr>"
           + "<w:t xml:space=\"preserve\"> coloured italics, paragraph " + QByteArray::number(paragraph)
           + "</w:t></w:r></w:p>\n";
}

using Parts = QList<std::pair<QString, QByteArray>>;

// A docx whose word/document.xml holds the paragraphs `next` gives until
// `enough` says so, handed the archive written so far and the XML's size;
// `parts` go into the archive first.
template<typename Next, typename Enough>
QByteArray docxScript(Next next, Enough enough, const Parts &parts = {})
{
    // The zip writes through the buffer straight into this array, which is why the array's size
    // can be watched while an entry is still being written.
    QByteArray archive;
    QBuffer buffer(&archive);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        qFatal("cannot create the docx");
    // Writes one entry from start to end. QuaZip allows a single entry open for writing in an
    // archive, so each must be closed before the next is added. The body is a callback, so that a
    // long entry can be streamed in pieces.
    const auto add = [&](const QString &name, const auto &writeBody) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
            qFatal("cannot write %s", qPrintable(name));
        writeBody(file);
        file.close();
    };
    // A short write ends the program, so a truncated fixture is never measured.
    const auto put = [](QuaZipFile &file, const QByteArray &data) {
        if (file.write(data) != data.size())
            qFatal("cannot write the docx");
    };
    add(QStringLiteral("[Content_Types].xml"), [&](QuaZipFile &file) {
        put(file, "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                  "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    });
    // Written ahead of the document, these parts already count in the archive size that the stop
    // test sees; the text then fills up only what is left.
    for (const auto &[name, data] : parts)
        add(name, [&](QuaZipFile &file) { put(file, data); });
    add(QStringLiteral("word/document.xml"), [&](QuaZipFile &file) {
        put(file, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
                  "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                  "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                  "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                  "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>");
        // Counts paragraph bytes alone, without the opening and closing tags around them.
        qsizetype xml = 0;
        // The test also runs before the first paragraph, so a limit already reached by the parts
        // would give an empty body.
        for (int paragraph = 1; !enough(archive, xml); ++paragraph) {
            const QByteArray chunk = next(paragraph);
            put(file, chunk);
            xml += chunk.size();
        }
        put(file, "</w:body></w:document>");
    });
    // Writes the central directory at the end of the archive; the bytes are not a complete zip
    // before this.
    zip.close();
    return archive;
}

// 10 MB of XML: the same sentence in every paragraph.
QByteArray docxScript()
{
    return docxScript([](int paragraph) { return docxParagraph(kSentence, paragraph); },
                      [](const QByteArray &, qsizetype xml) { return xml >= kTargetBytes; });
}

// Sentences of words drawn from a vocabulary of a thousand, in a fixed
// pseudo-random order.
class Sentences
{
public:
    Sentences()
    {
        while (m_words.size() < 1000) {
            QByteArray word;
            // Gives 2 to 10 letters, since the remainder runs from 0 to 8. Words are never empty
            // and hold only a to z, which the capitalising in next() and the unescaped XML both
            // rely on. Repeated words are kept.
            for (int letters = 2 + random() % 9; letters > 0; --letters)
                word += char('a' + random() % 26);
            m_words.append(word);
        }
    }

    // Joins 24 words, with a space after each of the first 23 and a full stop after the last. Each
    // call moves the generator on, so successive sentences differ.
    QByteArray next()
    {
        QByteArray sentence;
        for (int count = 0; count < 24; ++count)
            sentence += m_words.at(random() % m_words.size()) + (count == 23 ? "." : " ");
        sentence[0] = char(sentence[0] - 'a' + 'A');
        return sentence;
    }

    // A linear congruential step that wraps at 32 bits by unsigned arithmetic. The low 8 bits are
    // dropped because they repeat after short periods, leaving 0 to 16,777,215. The seed is fixed,
    // so each object gives the same sequence and every run the same text.
    quint32 random() { return (m_seed = m_seed * 1664525u + 1013904223u) >> 8; }

private:
    QList<QByteArray> m_words;
    quint32 m_seed = 12345;
};

// The deflated part lags behind what was written by a block or two.
bool tenMegabytes(const QByteArray &archive, qsizetype)
{
    // Stops at 10,420,224 bytes, 64 KiB under the target, because only compressed bytes that have
    // reached the archive are counted. The XML size is ignored.
    return archive.size() >= kTargetBytes - 64 * 1024;
}

// A 10 MB file of text alone: several times the XML of the fixture above.
QByteArray docxFileScript()
{
    Sentences sentences;
    return docxScript([&](int paragraph) { return docxParagraph(sentences.next(), paragraph); }, tenMegabytes);
}

// A 10 MB file as most are: eight photographs of about a megabyte (a
// gradient under grain, 2400 x 1600, JPEG) among text.
QByteArray docxPicturesScript()
{
    constexpr int kPictures = 8;
    // One generator feeds both the grain and the text, so changing the number or size of the
    // pictures changes the sentences too.
    Sentences sentences;
    Parts parts;
    QByteArray relationships = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int picture = 0; picture < kPictures; ++picture) {
        QImage image(2400, 1600, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Noise differing from pixel to pixel keeps the JPEG large, where a bare gradient
                // would shrink to little.
                const int grain = int(sentences.random() % 24);
                // Only red can pass 255 and wrap: in the first picture, x = 2399 with grain 23
                // gives 239 + 23 = 262, which becomes 6. Green reaches 251 at most and blue 249.
                line[x] = qRgb((x / 10 + picture * 30 + grain) % 256, (y / 7 + grain) % 256, (x + y) / 16 % 256);
            }
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", 85))
            qFatal("cannot make a picture");
        // Relative to the word folder, as relationship targets are resolved from the document's
        // own folder; the entry's name in the archive needs the prefix added below.
        const QByteArray name = "media/photo" + QByteArray::number(picture) + ".jpg";
        parts.append({QStringLiteral("word/") + QString::fromLatin1(name), jpeg});
        // The identifiers run from rIdP0 to rIdP7 and must match those the paragraphs embed below.
        relationships += "<Relationship Id=\"rIdP" + QByteArray::number(picture)
                         + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                           "Target=\""
                         + name + "\"/>";
    }
    parts.append({QStringLiteral("word/_rels/document.xml.rels"), relationships + "</Relationships>"});
    return docxScript(
        [&](int paragraph) {
            QByteArray xml = docxParagraph(sentences.next(), paragraph);
            // Paragraphs 1, 501, 1001 and so on to 3501 carry pictures 0 to 7. Paragraph 4001
            // would give 8, which the second condition refuses.
            if (paragraph % 500 == 1 && paragraph / 500 < kPictures)
                xml += "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"5486400\" cy=\"3657600\"/><a:graphic>"
                       "<a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rIdP"
                       + QByteArray::number(paragraph / 500)
                       + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>"
                         "</w:r></w:p>\n";
            return xml;
        },
        tenMegabytes, parts);
}

QByteArray plainScript()
{
    QByteArray text;
    // The accents and the dash are spelled as UTF-8 bytes. A hex escape takes in every hex digit
    // after it, so the character following one must not be a digit or a letter from a to f.
    while (text.size() < kTargetBytes)
        text += kSentence + " Caf\xc3\xa9, na\xc3\xafve, \xe2\x80\x94 and a new line.\n";
    return text;
}

// A page as web pages come: a stylesheet, and scripts among paragraphs and
// small tables, every script holding markup-like text.
QByteArray htmlScript()
{
    QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Script</title>"
                      "<style>.c3{color:#1155cc;text-decoration:underline}p{margin:0}</style></head><body>\n";
    int paragraph = 0;
    while (html.size() < kTargetBytes) {
        ++paragraph;
        html += "<p>" + kSentence + " <b>bold words</b> and <i style=\"color:#c80000\">coloured italics</i>, "
                + "caf&eacute; &mdash; <a class=\"c3\" href=\"https://example.com/\">a link</a> "
                + QByteArray::number(paragraph) + ".</p>\n";
        // Tables follow every tenth paragraph and scripts every twenty-fifth, so paragraph 50 is
        // followed by both.
        if (paragraph % 10 == 0)
            html += "<table><tr><th>Cue</th><th>Time</th></tr><tr><td>Intro</td><td>0:30</td></tr>"
                    "<tr><td>Story "
                    + QByteArray::number(paragraph) + "</td><td>2:15</td></tr></table>\n";
        if (paragraph % 25 == 0)
            html += "<script>for (var i = 0; i < 10; i++) { document.write('<p>' + i + '</p>'); }</script>\n";
    }
    return html + "</body></html>";
}

// The folder is declared before the paths because the constructor writes into it; it is deleted
// with its files when the fixture is destroyed.
struct Fixture {
    QTemporaryDir dir;
    QString rtf, docx, docxFile, docxPictures, plain, html;

    Fixture()
    {
        rtf = write(QStringLiteral("script.rtf"), rtfScript());
        docx = write(QStringLiteral("script.docx"), docxScript());
        docxFile = write(QStringLiteral("large.docx"), docxFileScript());
        docxPictures = write(QStringLiteral("pictures.docx"), docxPicturesScript());
        plain = write(QStringLiteral("script.txt"), plainScript());
        html = write(QStringLiteral("script.html"), htmlScript());
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};

// Built on the first call, so the first benchmark to run pays for all six files, even if a filter
// picks just one. That happens while the path argument is evaluated, before readFile starts its
// timed loop.
Fixture &fixture()
{
    static Fixture files;
    return files;
}

// The result lives inside the loop body, so freeing the document is timed along with reading it.
void readFile(benchmark::State &state, const QString &path, DocumentType type)
{
    const qint64 bytes = QFile(path).size();
    for (auto _ : state) {
        const ReadResult result = readDocumentFile(QFile::encodeName(path), type);
        if (!result)
            state.SkipWithError(qPrintable(result.error));
        benchmark::DoNotOptimize(result.document.get());
    }
    // Throughput is based on the size on disk, so for a docx it counts compressed bytes and not
    // the XML unpacked from them.
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_MB"] = double(bytes) / (1024 * 1024);
}

void BM_ReadRtf10MB(benchmark::State &state)
{
    readFile(state, fixture().rtf, DocumentType::Rtf);
}

void BM_ReadDocx10MB(benchmark::State &state)
{
    readFile(state, fixture().docx, DocumentType::OfficeOpenXml);
}

void BM_ReadDocxFile10MB(benchmark::State &state)
{
    readFile(state, fixture().docxFile, DocumentType::OfficeOpenXml);
}

void BM_ReadDocxPictures10MB(benchmark::State &state)
{
    readFile(state, fixture().docxPictures, DocumentType::OfficeOpenXml);
}

void BM_ReadPlainText10MB(benchmark::State &state)
{
    readFile(state, fixture().plain, DocumentType::PlainText);
}

void BM_ReadHtml10MB(benchmark::State &state)
{
    readFile(state, fixture().html, DocumentType::Html);
}

} // namespace

// The count is fixed at three reads, instead of letting the library repeat each benchmark until it
// has run for long enough.
BENCHMARK(BM_ReadRtf10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadDocx10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadDocxFile10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadDocxPictures10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadPlainText10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadHtml10MB)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Must precede the application object, which picks its platform plugin when constructed. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
