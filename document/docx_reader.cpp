#include "document/docx_reader.h"

#include "document/length_units.h"
#include "document/xml_pull_reader.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QObject>
#include <QScopeGuard>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>
#include <QUuid>
#include <QVarLengthArray>

#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Limits beyond the two the header publishes. Each keeps a hostile document
// from turning a small input into a huge or slow QTextDocument.

// Columns of one table; wider rows pour their extra cells into the last one.
constexpr int kMaxTableColumns = 64;
// Tables nested deeper than this are read as their paragraphs.
constexpr int kMaxTableDepth = 8;
// How far a style's basedOn chain is followed (chains may be circular).
constexpr int kMaxStyleChain = 32;
// Decoded pixels of all pictures together, in bytes.
constexpr qint64 kMaxPictureBytes = 256LL * 1024 * 1024;
// A picture is never shown larger than this many points either way.
constexpr double kMaxPicturePoints = 10000.0;
// The largest font size word processors allow.
constexpr double kMaxPointSize = 1638.0;
// Indents, spacing: 22 inches either way, as word processors bound them.
constexpr double kMaxMarginPoints = 1584.0;
// List counters start no higher than this, so counting never overflows.
constexpr int kMaxListStart = 1000000;

constexpr qint64 kReadChunk = 64 * 1024;

constexpr char16_t kLineSeparator[] = u"\u2028";

QString notWordProcessing()
{
    return QObject::tr("not a word-processing document");
}

QString damagedPart(const QString &part)
{
    return QObject::tr("the document is damaged: %1 cannot be unpacked").arg(part);
}

// ---------------------------------------------------------------------------
// XML helpers

enum class Ns : quint8 { Other, W, R, WP, A, V, MC };

int classifyNamespace(QStringView uri)
{
    static constexpr QStringView kW = u"http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    static constexpr QStringView kStrictW = u"http://purl.oclc.org/ooxml/wordprocessingml/main";
    static constexpr QStringView kR = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    static constexpr QStringView kStrictR = u"http://purl.oclc.org/ooxml/officeDocument/relationships";
    static constexpr QStringView kWp = u"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
    static constexpr QStringView kStrictWp = u"http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing";
    static constexpr QStringView kA = u"http://schemas.openxmlformats.org/drawingml/2006/main";
    static constexpr QStringView kStrictA = u"http://purl.oclc.org/ooxml/drawingml/main";
    static constexpr QStringView kV = u"urn:schemas-microsoft-com:vml";
    static constexpr QStringView kMc = u"http://schemas.openxmlformats.org/markup-compatibility/2006";
    if (uri == kW || uri == kStrictW)
        return int(Ns::W);
    if (uri == kR || uri == kStrictR)
        return int(Ns::R);
    if (uri == kWp || uri == kStrictWp)
        return int(Ns::WP);
    if (uri == kA || uri == kStrictA)
        return int(Ns::A);
    if (uri == kV)
        return int(Ns::V);
    if (uri == kMc)
        return int(Ns::MC);
    return int(Ns::Other);
}

// The namespace of the current tag, sorted once per distinct name.
Ns namespaceOf(const XmlPullReader &xml)
{
    return Ns(xml.namespaceClass());
}

// The reader every part is read with.
class PartReader : public XmlPullReader
{
public:
    explicit PartReader(const QByteArray &bytes = {})
        : XmlPullReader(bytes, &classifyNamespace)
    { }
};

// Attributes are matched by local name: the vocabularies read here do not
// put two attributes of the same local name on one element, except r:id
// next to VML's own id, which attributeIn() tells apart.
QStringView attribute(const XmlPullReader::Attributes &attributes, QStringView name)
{
    for (const XmlPullReader::Attribute &a : attributes) {
        if (a.name() == name)
            return a.value();
    }
    return {};
}

QStringView attributeIn(const XmlPullReader::Attributes &attributes, Ns ns, QStringView name)
{
    for (const XmlPullReader::Attribute &a : attributes) {
        if (a.name() == name && Ns(a.namespaceClass()) == ns)
            return a.value();
    }
    return {};
}

// Reads to the end of the element whose start was just read. onStart sees
// every start tag inside with its depth (1 for a child) and returns true
// when it has read that element to its end itself.
template<typename OnStart>
void walkElement(XmlPullReader &xml, OnStart &&onStart)
{
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case XmlPullReader::StartElement:
            if (!onStart(depth))
                ++depth;
            break;
        case XmlPullReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
}

// An absent w:val switches a toggle on.
bool onOff(QStringView value)
{
    return !(value == u"0" || value == u"false" || value == u"off" || value == u"none");
}

std::optional<double> number(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A plain number in the attribute's own unit, or a measure with a unit
// ("12pt", "1in") converted to that unit, given how many of them make a point.
std::optional<double> measure(QStringView text, double unitsPerPoint)
{
    struct Unit {
        const char16_t *suffix;
        double points;
    };
    static constexpr Unit kUnits[] = {
        {u"pt", 1.0},  {u"in", 72.0}, {u"cm", 72.0 / 2.54}, {u"mm", 72.0 / 25.4},
        {u"pc", 12.0}, {u"pi", 12.0}, {u"px", 0.75},
    };
    text = text.trimmed();
    for (const Unit &unit : kUnits) {
        if (text.endsWith(QStringView(unit.suffix))) {
            const std::optional<double> value = number(text.chopped(2));
            if (!value)
                return std::nullopt;
            return *value * unit.points * unitsPerPoint;
        }
    }
    return number(text);
}

std::optional<QColor> hexColor(QStringView text)
{
    if (text.size() != 6)
        return std::nullopt;
    QRgb rgb = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const int digit = (u >= u'0' && u <= u'9')   ? u - u'0'
                          : (u >= u'a' && u <= u'f') ? u - u'a' + 10
                          : (u >= u'A' && u <= u'F') ? u - u'A' + 10
                                                     : -1;
        if (digit < 0)
            return std::nullopt;
        rgb = rgb << 4 | uint(digit);
    }
    return QColor(QRgb(rgb | 0xff000000u));
}

// "auto" is a colour of its own: the one the text would have anyway.
std::optional<QColor> colorValue(QStringView text)
{
    if (text == u"auto")
        return QColor();
    return hexColor(text);
}

std::optional<QColor> highlightColor(QStringView name)
{
    struct Named {
        const char16_t *name;
        QRgb rgb;
    };
    static constexpr Named kNamed[] = {
        {u"black", 0x000000},    {u"blue", 0x0000ff},       {u"cyan", 0x00ffff},      {u"green", 0x00ff00},
        {u"magenta", 0xff00ff},  {u"red", 0xff0000},        {u"yellow", 0xffff00},    {u"white", 0xffffff},
        {u"darkBlue", 0x000080}, {u"darkCyan", 0x008080},   {u"darkGreen", 0x008000}, {u"darkMagenta", 0x800080},
        {u"darkRed", 0x800000},  {u"darkYellow", 0x808000}, {u"darkGray", 0x808080},  {u"lightGray", 0xc0c0c0},
    };
    if (name == u"none")
        return QColor();
    for (const Named &named : kNamed) {
        if (name == QStringView(named.name))
            return QColor(QRgb(named.rgb | 0xff000000u));
    }
    return std::nullopt;
}

QTextCharFormat::UnderlineStyle underlineStyle(QStringView value)
{
    if (value == u"none")
        return QTextCharFormat::NoUnderline;
    if (value.startsWith(u"wav"))
        return QTextCharFormat::WaveUnderline;
    if (value == u"dotted" || value == u"dottedHeavy")
        return QTextCharFormat::DotLine;
    if (value.startsWith(u"dotDotDash") || value.startsWith(u"dashDotDot"))
        return QTextCharFormat::DashDotDotLine;
    if (value.startsWith(u"dotDash") || value.startsWith(u"dashDot"))
        return QTextCharFormat::DashDotLine;
    if (value.startsWith(u"dash"))
        return QTextCharFormat::DashUnderline;
    return QTextCharFormat::SingleUnderline;
}

// Symbol and Wingdings put their glyphs at the private-use codes F020-F0FF
// (or at their low byte). The few that have a clear Unicode twin get it, so
// they show on machines without those fonts.
QString symbolText(QStringView font, uint code)
{
    if (code >= 0xf000 && code <= 0xf0ff)
        code -= 0xf000;
    if (font.compare(u"Symbol", Qt::CaseInsensitive) == 0) {
        static constexpr char16_t kUpper[] = u"ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ";
        static constexpr char16_t kLower[] = u"αβχδεφγηιϕκλμνοπθρστυϖωξψζ";
        static_assert(std::size(kUpper) == 27 && std::size(kLower) == 27);
        if (code >= 'A' && code <= 'Z')
            return QString(QChar(kUpper[code - 'A']));
        if (code >= 'a' && code <= 'z')
            return QString(QChar(kLower[code - 'a']));
        switch (code) {
        case 0xb7:
            return QStringLiteral("•");
        case 0xd7:
            return QStringLiteral("×");
        case 0xb1:
            return QStringLiteral("±");
        case 0xb0:
            return QStringLiteral("°");
        case 0xae:
            return QStringLiteral("→");
        case 0xac:
            return QStringLiteral("←");
        case 0xa5:
            return QStringLiteral("∞");
        case 0xb9:
            return QStringLiteral("≠");
        case 0xa3:
            return QStringLiteral("≤");
        case 0xb3:
            return QStringLiteral("≥");
        case 0xd6:
            return QStringLiteral("√");
        case 0xe5:
            return QStringLiteral("∑");
        default:
            break;
        }
    } else if (font.startsWith(u"Wingdings", Qt::CaseInsensitive)) {
        switch (code) {
        case 0x6c:
            return QStringLiteral("●");
        case 0x6e:
            return QStringLiteral("■");
        case 0x71:
            return QStringLiteral("❑");
        case 0x76:
            return QStringLiteral("❖");
        case 0xa7:
            return QStringLiteral("▪");
        case 0xd8:
            return QStringLiteral("➢");
        case 0xfb:
            return QStringLiteral("✗");
        case 0xfc:
            return QStringLiteral("✓");
        default:
            break;
        }
    }
    return {};
}

// Characters QTextDocument gives a meaning of its own (frame and object
// markers, paragraph separators) must not come in as text, or they would
// reshape the document's frames.
void makeInsertable(QString &text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x2029)
            continue;
        if (u < 0x20) {
            if (u != u'\t')
                c = QLatin1Char(' ');
        } else if (u == 0x2029) {
            c = QChar::LineSeparator;
        } else if (u == 0xfdd0 || u == 0xfdd1 || u == 0xfffc || u == 0xfffe || u == 0xffff) {
            c = QChar::ReplacementCharacter;
        }
    }
}

// ---------------------------------------------------------------------------
// Properties as the document states them, before they become Qt formats.
// Unset members inherit from the layer below.

struct RunProps {
    std::optional<bool> bold, italic, strike, caps, smallCaps, hidden;
    std::optional<QTextCharFormat::UnderlineStyle> underline;
    std::optional<QTextCharFormat::VerticalAlignment> verticalAlignment;
    std::optional<double> pointSize;
    std::optional<QColor> color;     // invalid: automatic
    std::optional<QColor> highlight; // invalid: none
    std::optional<QColor> shading;   // invalid: none
    std::optional<QString> family;
    QString style; // w:rStyle of a run

    bool operator==(const RunProps &) const = default;

    void overlay(const RunProps &o)
    {
        const auto take = [](auto &mine, const auto &theirs) {
            if (theirs)
                mine = theirs;
        };
        take(bold, o.bold);
        take(italic, o.italic);
        take(strike, o.strike);
        take(caps, o.caps);
        take(smallCaps, o.smallCaps);
        take(hidden, o.hidden);
        take(underline, o.underline);
        take(verticalAlignment, o.verticalAlignment);
        take(pointSize, o.pointSize);
        take(color, o.color);
        take(highlight, o.highlight);
        take(shading, o.shading);
        take(family, o.family);
    }

    QTextCharFormat toFormat() const
    {
        QTextCharFormat f;
        if (bold)
            f.setFontWeight(*bold ? QFont::Bold : QFont::Normal);
        if (italic)
            f.setFontItalic(*italic);
        if (underline)
            f.setUnderlineStyle(*underline);
        if (strike)
            f.setFontStrikeOut(*strike);
        if (caps && *caps)
            f.setFontCapitalization(QFont::AllUppercase);
        else if (smallCaps && *smallCaps)
            f.setFontCapitalization(QFont::SmallCaps);
        if (pointSize)
            f.setFontPointSize(*pointSize);
        if (color && color->isValid())
            f.setForeground(*color);
        if (highlight && highlight->isValid())
            f.setBackground(*highlight);
        else if (shading && shading->isValid())
            f.setBackground(*shading);
        if (family && !family->isEmpty())
            f.setFontFamilies({*family});
        if (verticalAlignment)
            f.setVerticalAlignment(*verticalAlignment);
        return f;
    }
};

struct ParaProps {
    std::optional<Qt::Alignment> alignment;
    std::optional<double> left, right, firstLine; // points; a hanging indent is negative
    std::optional<double> before, after;
    std::optional<std::pair<double, int>> lineHeight; // value, QTextBlockFormat::LineHeightTypes
    std::optional<bool> rightToLeft;
    std::optional<int> numId, level;
    QString style;

    void overlay(const ParaProps &o)
    {
        const auto take = [](auto &mine, const auto &theirs) {
            if (theirs)
                mine = theirs;
        };
        take(alignment, o.alignment);
        take(left, o.left);
        take(right, o.right);
        take(firstLine, o.firstLine);
        take(before, o.before);
        take(after, o.after);
        take(lineHeight, o.lineHeight);
        take(rightToLeft, o.rightToLeft);
        take(numId, o.numId);
        take(level, o.level);
    }

    QTextBlockFormat toFormat() const
    {
        QTextBlockFormat f;
        if (alignment)
            f.setAlignment(*alignment);
        if (left)
            f.setLeftMargin(*left);
        if (right)
            f.setRightMargin(*right);
        if (firstLine)
            f.setTextIndent(*firstLine);
        if (before)
            f.setTopMargin(*before);
        if (after)
            f.setBottomMargin(*after);
        if (lineHeight)
            f.setLineHeight(lineHeight->first, lineHeight->second);
        if (rightToLeft)
            f.setLayoutDirection(*rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        return f;
    }
};

// Twips to the text layout's pixels, clamped to [low, high] points.
std::optional<double> twipsToLayout(QStringView text, double low, double high)
{
    const std::optional<double> twips = measure(text, 20.0);
    if (!twips)
        return std::nullopt;
    return twipsToPixels(qBound(low * 20.0, *twips, high * 20.0));
}

// Reads a w:rPr to its end. Only its own children count: a w:rPrChange
// inside holds the properties as they were before an edit.
void readRunProps(XmlPullReader &xml, RunProps &props)
{
    walkElement(xml, [&](int depth) {
        if (depth != 1 || namespaceOf(xml) != Ns::W)
            return false;
        const QStringView name = xml.name();
        const XmlPullReader::Attributes attributes = xml.attributes();
        const QStringView val = attribute(attributes, u"val");
        if (name == u"b")
            props.bold = onOff(val);
        else if (name == u"i")
            props.italic = onOff(val);
        else if (name == u"strike" || name == u"dstrike")
            props.strike = onOff(val);
        else if (name == u"caps")
            props.caps = onOff(val);
        else if (name == u"smallCaps")
            props.smallCaps = onOff(val);
        else if (name == u"vanish")
            props.hidden = onOff(val);
        else if (name == u"u")
            props.underline = underlineStyle(val);
        else if (name == u"sz") {
            if (const std::optional<double> halfPoints = measure(val, 2.0))
                props.pointSize = qBound(1.0, *halfPoints / 2.0, kMaxPointSize);
        } else if (name == u"color") {
            if (const std::optional<QColor> color = colorValue(val))
                props.color = color;
        } else if (name == u"highlight") {
            if (const std::optional<QColor> color = highlightColor(val))
                props.highlight = color;
        } else if (name == u"shd") {
            const std::optional<QColor> fill = colorValue(attribute(attributes, u"fill"));
            const std::optional<QColor> pattern = colorValue(attribute(attributes, u"color"));
            if (val == u"solid" && pattern)
                props.shading = pattern;
            else if (fill)
                props.shading = fill;
        } else if (name == u"rFonts") {
            QStringView family = attribute(attributes, u"ascii");
            if (family.isEmpty())
                family = attribute(attributes, u"hAnsi");
            if (!family.isEmpty())
                props.family = family.toString();
        } else if (name == u"vertAlign") {
            if (val == u"superscript")
                props.verticalAlignment = QTextCharFormat::AlignSuperScript;
            else if (val == u"subscript")
                props.verticalAlignment = QTextCharFormat::AlignSubScript;
            else if (val == u"baseline")
                props.verticalAlignment = QTextCharFormat::AlignNormal;
        } else if (name == u"rStyle") {
            props.style = val.toString();
        }
        return false;
    });
}

// Reads a w:pPr to its end; like readRunProps, only its own children count
// (and the two inside w:numPr).
void readParaProps(XmlPullReader &xml, ParaProps &props)
{
    bool inNumPr = false;
    walkElement(xml, [&](int depth) {
        if (namespaceOf(xml) != Ns::W)
            return false;
        const QStringView name = xml.name();
        const XmlPullReader::Attributes attributes = xml.attributes();
        const QStringView val = attribute(attributes, u"val");
        if (depth == 2 && inNumPr) {
            bool ok = false;
            const int value = val.toInt(&ok);
            if (ok && name == u"ilvl")
                props.level = qBound(0, value, 8);
            else if (ok && name == u"numId")
                props.numId = value;
            return false;
        }
        if (depth != 1)
            return false;
        inNumPr = name == u"numPr";
        if (name == u"pStyle") {
            props.style = val.toString();
        } else if (name == u"jc") {
            if (val == u"left" || val == u"start")
                props.alignment = Qt::AlignLeft;
            else if (val == u"center")
                props.alignment = Qt::AlignHCenter;
            else if (val == u"right" || val == u"end")
                props.alignment = Qt::AlignRight;
            else if (val == u"both" || val == u"distribute" || val.endsWith(u"Kashida") || val == u"thaiDistribute")
                props.alignment = Qt::AlignJustify;
        } else if (name == u"ind") {
            const auto side = [&](QStringView a, QStringView b) {
                QStringView text = attribute(attributes, a);
                return text.isEmpty() ? attribute(attributes, b) : text;
            };
            if (auto v = twipsToLayout(side(u"left", u"start"), -kMaxMarginPoints, kMaxMarginPoints))
                props.left = v;
            if (auto v = twipsToLayout(side(u"right", u"end"), -kMaxMarginPoints, kMaxMarginPoints))
                props.right = v;
            if (auto v = twipsToLayout(attribute(attributes, u"firstLine"), 0, kMaxMarginPoints))
                props.firstLine = v;
            if (auto v = twipsToLayout(attribute(attributes, u"hanging"), 0, kMaxMarginPoints))
                props.firstLine = -*v;
        } else if (name == u"spacing") {
            if (auto v = twipsToLayout(attribute(attributes, u"before"), 0, kMaxMarginPoints))
                props.before = v;
            if (auto v = twipsToLayout(attribute(attributes, u"after"), 0, kMaxMarginPoints))
                props.after = v;
            if (const std::optional<double> line = measure(attribute(attributes, u"line"), 20.0)) {
                const QStringView rule = attribute(attributes, u"lineRule");
                if (rule == u"exact")
                    props.lineHeight = {twipsToPixels(qBound(20.0, *line, kMaxMarginPoints * 20.0)),
                                        int(QTextBlockFormat::FixedHeight)};
                else if (rule == u"atLeast")
                    props.lineHeight = {twipsToPixels(qBound(0.0, *line, kMaxMarginPoints * 20.0)),
                                        int(QTextBlockFormat::MinimumHeight)};
                else if (*line > 0) // 240 is single spacing
                    props.lineHeight = {qBound(10.0, *line * 100.0 / 240.0, 1000.0),
                                        int(QTextBlockFormat::ProportionalHeight)};
            }
        } else if (name == u"bidi") {
            props.rightToLeft = onOff(val);
        }
        return false;
    });
}

// ---------------------------------------------------------------------------
// The package: a zip read through QuaZip, every part read within a budget.

// Inflates one opened part a slice at a time, checking that no more comes
// out than its header declared and, at the end, its checksum.
class PartInflater
{
public:
    PartInflater(QuaZip *zip, const QString &part, qint64 declared)
        : m_file(zip)
        , m_part(part)
        , m_declared(declared)
    { }

    bool open() { return m_file.open(QIODevice::ReadOnly); }

    // The next slice into `slice`, empty at the end; false when the part
    // is damaged.
    bool next(QByteArray *slice, qint64 size, QString *error)
    {
        slice->resize(size);
        const qint64 n = m_file.read(slice->data(), size);
        if (n < 0)
            return fail(error);
        slice->resize(n);
        m_total += n;
        if (m_total > m_declared)
            return fail(error);
        if (n == 0) {
            m_file.close();
            // A header that overstates is harmless: the budget was charged
            // the larger figure. The checksum is only known after a
            // complete read.
            if (m_file.getZipError() != UNZ_OK)
                return fail(error);
        }
        return true;
    }

private:
    bool fail(QString *error)
    {
        *error = damagedPart(m_part);
        return false;
    }

    QuaZipFile m_file;
    QString m_part;
    qint64 m_declared = 0;
    qint64 m_total = 0;
};

class Package
{
public:
    enum class Status { Ok, Missing, Failed };

    // A part read slice by slice on an archive handle of its own, so that
    // other parts can be read meanwhile.
    class Stream
    {
    public:
        // The next slice, empty at the end; false when the part is damaged.
        bool next(QByteArray *slice, QString *error) { return m_inflater->next(slice, kStreamSlice, error); }

    private:
        friend class Package;
        static constexpr qint64 kStreamSlice = 256 * 1024;

        QBuffer m_buffer;
        QuaZip m_zip{&m_buffer};
        std::optional<PartInflater> m_inflater;
    };

    explicit Package(const QByteArray &bytes)
        : m_zip(&m_buffer)
    {
        m_buffer.setData(bytes);
    }

    // An error, or nothing when the archive's directory reads.
    QString open()
    {
        if (!m_buffer.open(QIODevice::ReadOnly) || !m_zip.open(QuaZip::mdUnzip))
            return notWordProcessing();
        if (m_zip.getEntriesCount() > kDocxMaxEntries)
            return tooManyParts();
        // The count above comes from the end record, which may lie; the
        // walk stops on its own count.
        int count = 0;
        for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile()) {
            if (++count > kDocxMaxEntries)
                return tooManyParts();
            QuaZipFileInfo64 info;
            if (!m_zip.getCurrentFileInfo(&info))
                return notWordProcessing();
            const QString key = info.name.toLower();
            if (!m_entries.contains(key))
                m_entries.insert(key, Entry{info.name, info.uncompressedSize});
        }
        if (m_zip.getZipError() != UNZ_OK)
            return notWordProcessing();
        return {};
    }

    bool contains(const QString &part) const { return m_entries.contains(part.toLower()); }

    // Part names are case-insensitive in a package.
    Status read(const QString &part, QByteArray *out, QString *error)
    {
        out->clear();
        const Entry *entry = nullptr;
        if (const Status status = charge(part, &entry, error); status != Status::Ok)
            return status;
        if (!m_zip.setCurrentFile(entry->name, QuaZip::csSensitive)) {
            *error = damagedPart(part);
            return Status::Failed;
        }
        PartInflater inflater(&m_zip, part, qint64(entry->size));
        if (!inflater.open()) {
            *error = damagedPart(part);
            return Status::Failed;
        }
        out->reserve(qMin(qint64(entry->size), qint64(16 * 1024 * 1024)));
        QByteArray chunk;
        do {
            if (!inflater.next(&chunk, kReadChunk, error))
                return Status::Failed;
            out->append(chunk);
        } while (!chunk.isEmpty());
        return Status::Ok;
    }

    // The part, to be read with Stream::next().
    Status openStream(const QString &part, std::unique_ptr<Stream> *out, QString *error)
    {
        const Entry *entry = nullptr;
        if (const Status status = charge(part, &entry, error); status != Status::Ok)
            return status;
        auto stream = std::make_unique<Stream>();
        stream->m_buffer.setData(m_buffer.data());
        if (!stream->m_buffer.open(QIODevice::ReadOnly) || !stream->m_zip.open(QuaZip::mdUnzip)
            || !stream->m_zip.setCurrentFile(entry->name, QuaZip::csSensitive)) {
            *error = damagedPart(part);
            return Status::Failed;
        }
        stream->m_inflater.emplace(&stream->m_zip, part, qint64(entry->size));
        if (!stream->m_inflater->open()) {
            *error = damagedPart(part);
            return Status::Failed;
        }
        *out = std::move(stream);
        return Status::Ok;
    }

    static QString tooLarge()
    {
        return QObject::tr("the document is too large when unpacked (more than %1 MB)")
            .arg(kDocxMaxUncompressedBytes / (1024 * 1024));
    }

private:
    static QString tooManyParts()
    {
        return QObject::tr("the document has too many parts (more than %1)").arg(kDocxMaxEntries);
    }

    struct Entry {
        QString name;
        quint64 size = 0;
    };

    // The declared size is charged up front, so a part that claims to be
    // huge fails before anything is inflated.
    Status charge(const QString &part, const Entry **entry, QString *error)
    {
        const auto found = m_entries.constFind(part.toLower());
        if (found == m_entries.cend())
            return Status::Missing;
        if (found->size > quint64(m_budget)) {
            *error = tooLarge();
            return Status::Failed;
        }
        m_budget -= qint64(found->size);
        *entry = &*found;
        return Status::Ok;
    }

    QBuffer m_buffer;
    QuaZip m_zip;
    QHash<QString, Entry> m_entries;
    qint64 m_budget = kDocxMaxUncompressedBytes;
};

// ---------------------------------------------------------------------------
// Relationships of one part: id → target.

struct Relationship {
    QString type;
    QString target; // a part name, or a URL when external
    bool external = false;
};

using Relationships = QHash<QString, Relationship>;

QString directoryOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A target relative to the part's folder, as a part name; empty when it
// points outside the package.
QString resolvePart(const QString &baseDirectory, QStringView target)
{
    QString path = QUrl::fromPercentEncoding(target.toUtf8());
    const qsizetype hash = path.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        path.truncate(hash);
    path = path.startsWith(QLatin1Char('/')) ? path.mid(1) : baseDirectory + path;
    path = QDir::cleanPath(path);
    if (path.isEmpty() || path == QLatin1String(".") || path.startsWith(QLatin1String("../"))
        || path == QLatin1String("..") || path.startsWith(QLatin1Char('/')))
        return {};
    return path;
}

Relationships parseRelationships(const QByteArray &bytes, const QString &baseDirectory)
{
    Relationships relationships;
    PartReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != XmlPullReader::StartElement || xml.name() != u"Relationship")
            continue;
        const XmlPullReader::Attributes attributes = xml.attributes();
        Relationship r;
        r.type = attribute(attributes, u"Type").toString();
        r.external = attribute(attributes, u"TargetMode") == u"External";
        const QStringView target = attribute(attributes, u"Target");
        r.target = r.external ? target.toString() : resolvePart(baseDirectory, target);
        const QString id = attribute(attributes, u"Id").toString();
        if (!id.isEmpty() && !relationships.contains(id))
            relationships.insert(id, r);
    }
    return relationships;
}

QString targetOfType(const Relationships &relationships, QStringView typeSuffix)
{
    for (const Relationship &r : relationships) {
        if (!r.external && r.type.endsWith(typeSuffix) && !r.target.isEmpty())
            return r.target;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Styles

class Styles
{
public:
    void parse(const QByteArray &bytes)
    {
        PartReader xml(bytes);
        while (!xml.atEnd()) {
            if (xml.readNext() != XmlPullReader::StartElement || namespaceOf(xml) != Ns::W)
                continue;
            if (xml.name() == u"docDefaults") {
                walkElement(xml, [&](int) {
                    if (namespaceOf(xml) != Ns::W)
                        return false;
                    if (xml.name() == u"rPr") {
                        readRunProps(xml, m_defaultRun);
                        return true;
                    }
                    if (xml.name() == u"pPr") {
                        readParaProps(xml, m_defaultPara);
                        return true;
                    }
                    return false;
                });
            } else if (xml.name() == u"style") {
                readStyle(xml);
            }
        }
        // Run and paragraph styles do not name a style of their own.
        m_defaultRun.style.clear();
        m_defaultPara.style.clear();
    }

    const QString &defaultParagraphStyle() const { return m_defaultParagraphStyle; }

    // Document defaults with the paragraph style's chain on top.
    const RunProps &paragraphRun(const QString &id)
    {
        auto cached = m_paragraphRuns.constFind(id);
        if (cached != m_paragraphRuns.cend())
            return *cached;
        RunProps props = m_defaultRun;
        props.overlay(resolve(m_paragraphStyles, id, &Style::run));
        return *m_paragraphRuns.insert(id, props);
    }

    const ParaProps &paragraph(const QString &id)
    {
        auto cached = m_paragraphs.constFind(id);
        if (cached != m_paragraphs.cend())
            return *cached;
        ParaProps props = m_defaultPara;
        props.overlay(resolve(m_paragraphStyles, id, &Style::para));
        return *m_paragraphs.insert(id, props);
    }

    const RunProps &characterRun(const QString &id)
    {
        auto cached = m_characterRuns.constFind(id);
        if (cached != m_characterRuns.cend())
            return *cached;
        return *m_characterRuns.insert(id, resolve(m_characterStyles, id, &Style::run));
    }

private:
    struct Style {
        QString basedOn;
        RunProps run;
        ParaProps para;
    };

    void readStyle(XmlPullReader &xml)
    {
        const XmlPullReader::Attributes attributes = xml.attributes();
        const QStringView type = attribute(attributes, u"type");
        const QString id = attribute(attributes, u"styleId").toString();
        const bool isDefault = onOff(attribute(attributes, u"default")) && !attribute(attributes, u"default").isEmpty();
        Style style;
        walkElement(xml, [&](int depth) {
            if (depth != 1 || namespaceOf(xml) != Ns::W)
                return false;
            if (xml.name() == u"basedOn") {
                style.basedOn = attribute(xml.attributes(), u"val").toString();
            } else if (xml.name() == u"rPr") {
                readRunProps(xml, style.run);
                return true;
            } else if (xml.name() == u"pPr") {
                readParaProps(xml, style.para);
                return true;
            }
            return false;
        });
        style.run.style.clear();
        style.para.style.clear();
        if (id.isEmpty())
            return;
        if (type == u"character") {
            if (!m_characterStyles.contains(id))
                m_characterStyles.insert(id, style);
        } else if (type.isEmpty() || type == u"paragraph") {
            if (!m_paragraphStyles.contains(id))
                m_paragraphStyles.insert(id, style);
            if (isDefault && m_defaultParagraphStyle.isEmpty())
                m_defaultParagraphStyle = id;
        }
    }

    template<typename Props>
    static Props resolve(const QHash<QString, Style> &styles, const QString &id, Props Style::*member)
    {
        QVarLengthArray<const Style *, 8> chain;
        QString current = id;
        while (!current.isEmpty() && chain.size() < kMaxStyleChain) {
            const auto it = styles.constFind(current);
            if (it == styles.cend())
                break;
            chain.append(&*it);
            current = it->basedOn;
        }
        Props props;
        for (qsizetype i = chain.size() - 1; i >= 0; --i)
            props.overlay(chain[i]->*member);
        return props;
    }

    RunProps m_defaultRun;
    ParaProps m_defaultPara;
    QString m_defaultParagraphStyle;
    QHash<QString, Style> m_paragraphStyles, m_characterStyles;
    QHash<QString, RunProps> m_paragraphRuns, m_characterRuns;
    QHash<QString, ParaProps> m_paragraphs;
};

// ---------------------------------------------------------------------------
// Numbering: list labels as text at the start of each list paragraph.

QString roman(int n, bool upper)
{
    static constexpr std::pair<int, const char *> kDigits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"},
    };
    QString out;
    for (const auto &[value, digits] : kDigits) {
        while (n >= value) {
            out += QLatin1String(digits);
            n -= value;
        }
    }
    return upper ? out.toUpper() : out;
}

QString formatNumber(int n, QStringView format)
{
    if (format == u"none")
        return {};
    if ((format == u"lowerRoman" || format == u"upperRoman") && n > 0 && n < 4000)
        return roman(n, format == u"upperRoman");
    // a … z, aa … zz, aaa …, as word processors count; past that, digits.
    if ((format == u"lowerLetter" || format == u"upperLetter") && n > 0 && n <= 26 * 10) {
        const QChar letter(char16_t((format == u"upperLetter" ? u'A' : u'a') + (n - 1) % 26));
        return QString((n - 1) / 26 + 1, letter);
    }
    if (format == u"decimalZero" && n >= 0 && n < 10)
        return QLatin1Char('0') + QString::number(n);
    return QString::number(n);
}

class Numbering
{
public:
    void parse(const QByteArray &bytes)
    {
        PartReader xml(bytes);
        while (!xml.atEnd()) {
            if (xml.readNext() != XmlPullReader::StartElement || namespaceOf(xml) != Ns::W)
                continue;
            bool ok = false;
            if (xml.name() == u"abstractNum") {
                const int id = attribute(xml.attributes(), u"abstractNumId").toInt(&ok);
                AbstractNum definition;
                readAbstract(xml, definition);
                if (ok && !m_abstracts.contains(id))
                    m_abstracts.insert(id, definition);
            } else if (xml.name() == u"num") {
                const int id = attribute(xml.attributes(), u"numId").toInt(&ok);
                Num num;
                readNum(xml, num);
                if (ok && !m_nums.contains(id))
                    m_nums.insert(id, num);
            }
        }
    }

    // The level's own indents, which sit between the paragraph style and
    // the paragraph's direct formatting.
    const ParaProps *levelParagraph(int numId, int level) const
    {
        const Level *l = levelOf(numId, level);
        return l ? &l->para : nullptr;
    }

    // The next label of the list, counted in document order.
    QString nextLabel(int numId, int level)
    {
        level = qBound(0, level, 8);
        const auto num = m_nums.constFind(numId);
        const Level *definition = levelOf(numId, level);
        if (num == m_nums.cend() || !definition)
            return QStringLiteral("• ");

        Counters &counters = m_counters[num->abstractId];
        if (!m_usedNums.contains(numId)) {
            m_usedNums.insert(numId);
            for (int l = 0; l < 9; ++l) {
                if (num->startOverride[l])
                    counters.started[l] = false;
            }
        }
        const auto startOf = [&](int l) {
            if (num->startOverride[l])
                return *num->startOverride[l];
            const Level *d = levelOf(numId, l);
            return d ? d->start : 1;
        };
        for (int deeper = level + 1; deeper < 9; ++deeper)
            counters.started[deeper] = false;
        if (counters.started[level]) {
            ++counters.value[level];
        } else {
            counters.value[level] = startOf(level);
            counters.started[level] = true;
        }

        if (definition->format == u"bullet") {
            QString bullet = definition->text;
            if (bullet.size() == 1) {
                const QString mapped = symbolText(definition->font, bullet.at(0).unicode());
                if (!mapped.isEmpty())
                    bullet = mapped;
                else if (bullet.at(0).unicode() >= 0xe000 && bullet.at(0).unicode() < 0xf900)
                    bullet = QStringLiteral("•");
            }
            return bullet.isEmpty() ? QString() : bullet + QLatin1Char(' ');
        }
        QString label;
        const QString &text = definition->text;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1) >= QLatin1Char('1')
                && text.at(i + 1) <= QLatin1Char('9')) {
                const int l = text.at(++i).unicode() - '1';
                const Level *d = levelOf(numId, l);
                const int value = counters.started[l] ? counters.value[l] : startOf(l);
                label += formatNumber(value, d ? QStringView(d->format) : QStringView(u"decimal"));
            } else {
                label += c;
            }
        }
        makeInsertable(label);
        return label.isEmpty() ? QString() : label + QLatin1Char(' ');
    }

private:
    struct Level {
        int start = 1;
        QString format = QStringLiteral("decimal");
        QString text;
        QString font;
        ParaProps para;
    };
    struct AbstractNum {
        std::array<std::optional<Level>, 9> levels;
    };
    struct Num {
        int abstractId = -1;
        std::array<std::optional<int>, 9> startOverride;
    };
    struct Counters {
        std::array<int, 9> value{};
        std::array<bool, 9> started{};
    };

    static int clampStart(QStringView text) { return qBound(0, text.toInt(), kMaxListStart); }

    void readAbstract(XmlPullReader &xml, AbstractNum &definition)
    {
        walkElement(xml, [&](int depth) {
            if (depth != 1 || namespaceOf(xml) != Ns::W || xml.name() != u"lvl")
                return false;
            bool ok = false;
            const int index = attribute(xml.attributes(), u"ilvl").toInt(&ok);
            Level level;
            walkElement(xml, [&](int inner) {
                if (inner != 1 || namespaceOf(xml) != Ns::W)
                    return false;
                const QStringView name = xml.name();
                const XmlPullReader::Attributes attributes = xml.attributes();
                const QStringView val = attribute(attributes, u"val");
                if (name == u"start") {
                    level.start = clampStart(val);
                } else if (name == u"numFmt") {
                    level.format = val.toString();
                } else if (name == u"lvlText") {
                    level.text = val.toString();
                } else if (name == u"pPr") {
                    readParaProps(xml, level.para);
                    return true;
                } else if (name == u"rPr") {
                    RunProps run;
                    readRunProps(xml, run);
                    level.font = run.family.value_or(QString());
                    return true;
                }
                return false;
            });
            level.para.numId.reset();
            level.para.level.reset();
            if (ok && index >= 0 && index < 9 && !definition.levels[index])
                definition.levels[index] = level;
            return true;
        });
    }

    void readNum(XmlPullReader &xml, Num &num)
    {
        int overrideLevel = -1;
        walkElement(xml, [&](int depth) {
            if (namespaceOf(xml) != Ns::W)
                return false;
            const XmlPullReader::Attributes attributes = xml.attributes();
            if (depth == 1 && xml.name() == u"abstractNumId") {
                bool ok = false;
                const int id = attribute(attributes, u"val").toInt(&ok);
                if (ok)
                    num.abstractId = id;
            } else if (depth == 1 && xml.name() == u"lvlOverride") {
                bool ok = false;
                overrideLevel = attribute(attributes, u"ilvl").toInt(&ok);
                if (!ok || overrideLevel < 0 || overrideLevel > 8)
                    overrideLevel = -1;
            } else if (depth == 2 && xml.name() == u"startOverride" && overrideLevel >= 0) {
                num.startOverride[overrideLevel] = clampStart(attribute(attributes, u"val"));
            }
            return false;
        });
    }

    const Level *levelOf(int numId, int level) const
    {
        if (level < 0 || level > 8)
            return nullptr;
        const auto num = m_nums.constFind(numId);
        if (num == m_nums.cend())
            return nullptr;
        const auto definition = m_abstracts.constFind(num->abstractId);
        if (definition == m_abstracts.cend() || !definition->levels[level])
            return nullptr;
        return &*definition->levels[level];
    }

    QHash<int, AbstractNum> m_abstracts;
    QHash<int, Num> m_nums;
    QHash<int, Counters> m_counters;
    QSet<int> m_usedNums;
};

// ---------------------------------------------------------------------------
// The main text part. A parser turns its XML into steps on a thread of its
// own while the calling thread, which owns the QTextDocument, writes them
// through one cursor. Parsing and writing cost about the same, so a large
// document reads in little more than the time of either.

enum class CellMerge : quint8 { None, Restart, Continue };

struct Step {
    enum class Kind : quint8 { Paragraph, Break, Text, Picture, Cell, EndTable };

    Kind kind = Kind::Text;
    QString text;                 // Text: the characters; Paragraph: a list label; Picture: the resource name
    QTextCharFormat charFormat;   // Text; Paragraph: of the block and its label
    QTextBlockFormat blockFormat; // Paragraph
    QImage image;                 // Picture: its data, the first time the name is used
    double width = 0, height = 0; // Picture: in points; 0 for the picture's own size
    int row = 0, column = 0, span = 1, gridColumns = 0; // Cell
    CellMerge merge = CellMerge::None;                  // Cell
    bool newTable = false;                              // Cell: the first of its table
    bool overflow = false;                              // Cell: beyond the last column, poured into it
};

// Batches of steps from the parsing thread to the writing one. It is
// bounded, so that a parser running ahead does not hold the whole document
// twice.
class StepQueue
{
public:
    // False once the writer has stopped taking steps.
    bool push(std::vector<Step> &&batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_cancelled || m_batches.size() < kMaxBatches; });
        if (m_cancelled)
            return false;
        m_batches.push_back(std::move(batch));
        m_changed.notify_all();
        return true;
    }

    // False once the parser has finished and every batch has been taken.
    bool pop(std::vector<Step> &batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished || !m_batches.empty(); });
        if (m_batches.empty())
            return false;
        batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return true;
    }

    void finish()
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }

    void cancel()
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_batches.clear();
        m_changed.notify_all();
    }

private:
    static constexpr size_t kMaxBatches = 8;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<Step>> m_batches;
    bool m_finished = false;
    bool m_cancelled = false;
};

// Reads the XML and decides everything: which text, which formats, which
// pictures, where cells begin. It never touches the QTextDocument.
//
// Formats in the steps are shared with the writing thread, which hashes
// them as it inserts; so a format, once handed over, is never changed in
// place here, only replaced.
class DocumentParser
{
public:
    DocumentParser(Package &package, const Relationships &relationships, Styles &styles, Numbering &numbering,
                   StepQueue &queue)
        : m_package(package)
        , m_relationships(relationships)
        , m_styles(styles)
        , m_numbering(numbering)
        , m_queue(queue)
    { }

    // An error, or nothing when the part was read.
    QString parse(Package::Stream &stream, const QString &part)
    {
        QString streamError;
        m_xml.setSource([&](QByteArray *slice, QString *error) {
            if (stream.next(slice, error))
                return true;
            streamError = *error;
            return false;
        });
        m_nodes.reserve(64);
        bool sawRoot = false;
        while (!m_xml.atEnd() && m_error.isEmpty() && !m_stopped) {
            switch (m_xml.readNext()) {
            case XmlPullReader::StartElement:
                if (!sawRoot) {
                    sawRoot = true;
                    if (namespaceOf(m_xml) != Ns::W || m_xml.name() != u"document")
                        return notWordProcessing();
                    m_nodes.append(Node::Other);
                    break;
                }
                startElement();
                break;
            case XmlPullReader::EndElement:
                endElement();
                break;
            case XmlPullReader::Characters:
                if (m_inText)
                    m_runText += m_xml.text();
                break;
            case XmlPullReader::DTD:
                // Office documents never carry one; entity tricks come in
                // through it.
                m_xml.raiseError(QObject::tr("document type declarations are not allowed"));
                break;
            default:
                break;
            }
        }
        flush();
        if (!m_error.isEmpty())
            return m_error;
        if (!streamError.isEmpty())
            return streamError;
        if (m_xml.hasError())
            return QObject::tr("the document is damaged: %1, line %2: %3")
                .arg(part)
                .arg(m_xml.lineNumber())
                .arg(m_xml.errorString());
        if (!sawRoot)
            return notWordProcessing();
        return {};
    }

private:
    static constexpr size_t kBatchSize = 4096;

    enum class Node : quint8 { Other, Body, Paragraph, Run, Text, Hyperlink, Table, Row, Cell, Alternate };

    struct TableState {
        int gridColumns = 0;
        int row = -1;
        int column = 0; // the next grid column of the row
        bool created = false;
        bool inRow = false, inCell = false, cellOpened = false, skipContent = false;
        int span = 1;
        CellMerge merge = CellMerge::None;
    };

    void put(Step &&step)
    {
        m_batch.push_back(std::move(step));
        if (m_batch.size() >= kBatchSize)
            flush();
    }

    void flush()
    {
        if (m_batch.empty())
            return;
        const bool full = m_batch.size() >= kBatchSize;
        if (!m_queue.push(std::move(m_batch)))
            m_stopped = true;
        // Grown as needed: most documents fit in a fraction of one batch;
        // one that filled a batch gets the next one whole.
        m_batch = std::vector<Step>();
        if (full)
            m_batch.reserve(kBatchSize);
    }

    Node top() const { return m_nodes.isEmpty() ? Node::Other : m_nodes.constLast(); }

    void skip() { m_xml.skipCurrentElement(); }

    // Paragraphs and tables may start where a cell or the body holds them.
    bool blockLevel() const
    {
        return m_inBody && !m_inParagraph && (m_tables.isEmpty() || m_tables.constLast().inCell);
    }

    // True when the element was read to its end (nothing to push).
    bool contentStarts()
    {
        if (m_tables.isEmpty() || !m_tables.constLast().inCell)
            return false;
        if (!m_tables.constLast().cellOpened)
            openCell();
        if (m_tables.constLast().skipContent) {
            skip();
            return true;
        }
        return false;
    }

    void startElement()
    {
        const Ns ns = namespaceOf(m_xml);
        const QStringView name = m_xml.name();
        if (ns == Ns::W) {
            if (const std::optional<Node> node = startWordElement(name))
                m_nodes.append(*node);
            return;
        }
        if (ns == Ns::MC) {
            // Of an alternative's branches only the first choice is read;
            // the fallback when there is no choice.
            if (name == u"AlternateContent") {
                m_alternates.append(false);
                m_nodes.append(Node::Alternate);
                return;
            }
            if ((name == u"Choice" || name == u"Fallback") && top() == Node::Alternate) {
                if (m_alternates.constLast()) {
                    skip();
                    return;
                }
                m_alternates.last() = true;
            }
        }
        m_nodes.append(Node::Other);
    }

    std::optional<Node> startWordElement(QStringView name)
    {
        if (!m_inBody) {
            if (name == u"body") {
                m_inBody = true;
                return Node::Body;
            }
            return Node::Other;
        }
        if (name == u"p") {
            if (!blockLevel())
                return Node::Other;
            if (contentStarts())
                return std::nullopt;
            beginParagraph();
            return Node::Paragraph;
        }
        if (name == u"r") {
            if (!m_inParagraph || m_inRun)
                return Node::Other;
            beginRun();
            return Node::Run;
        }
        if (name == u"rPr") {
            if (top() == Node::Run && !m_runFormatValid)
                readRunProps(m_xml, m_runProps);
            else
                skip();
            return std::nullopt;
        }
        if (name == u"pPr") {
            if (top() == Node::Paragraph && !m_blockOpen)
                readParaProps(m_xml, m_paraProps);
            else
                skip();
            return std::nullopt;
        }
        if (name == u"t") {
            if (top() != Node::Run) {
                skip();
                return std::nullopt;
            }
            // Text goes straight into the run's; outside a field's result
            // it is not collected at all.
            m_inText = m_fieldInstructions == 0;
            m_preserveSpace =
                m_xml.attributes().value(u"http://www.w3.org/XML/1998/namespace", u"space") == u"preserve";
            m_textStart = m_runText.size();
            return Node::Text;
        }
        if (top() == Node::Run) {
            if (name == u"tab" || name == u"ptab") {
                addRunText(u"\t");
                return Node::Other;
            }
            if (name == u"br") {
                const XmlPullReader::Attributes attributes = m_xml.attributes();
                const QStringView type = attribute(attributes, u"type");
                if (type == u"page" || type == u"column")
                    pageBreak();
                else
                    addRunText(kLineSeparator);
                return Node::Other;
            }
            if (name == u"cr") {
                addRunText(kLineSeparator);
                return Node::Other;
            }
            if (name == u"noBreakHyphen") {
                addRunText(u"\u2011");
                return Node::Other;
            }
            if (name == u"softHyphen") {
                addRunText(u"\u00ad");
                return Node::Other;
            }
            if (name == u"sym") {
                symbol();
                return Node::Other;
            }
            if (name == u"fldChar") {
                fieldCharacter(attribute(m_xml.attributes(), u"fldCharType"));
                return Node::Other;
            }
            if (name == u"drawing") {
                readDrawing();
                return std::nullopt;
            }
            if (name == u"pict" || name == u"object") {
                readVml();
                return std::nullopt;
            }
        }
        if (name == u"hyperlink") {
            m_links.append(hyperlinkTarget());
            return Node::Hyperlink;
        }
        if (name == u"tbl") {
            if (!blockLevel() || m_tables.size() >= kMaxTableDepth)
                return Node::Other;
            if (contentStarts())
                return std::nullopt;
            m_tables.append(TableState());
            return Node::Table;
        }
        if (name == u"tblGrid") {
            if (top() == Node::Table) {
                int columns = 0;
                walkElement(m_xml, [&](int depth) {
                    if (depth == 1 && m_xml.name() == u"gridCol")
                        ++columns;
                    return false;
                });
                m_tables.last().gridColumns = qMin(columns, kMaxTableColumns);
            } else {
                skip();
            }
            return std::nullopt;
        }
        if (name == u"tr") {
            if (m_tables.isEmpty() || m_inParagraph || m_tables.constLast().inRow)
                return Node::Other;
            TableState &t = m_tables.last();
            ++t.row;
            t.column = 0;
            t.inRow = true;
            return Node::Row;
        }
        if (name == u"tc") {
            if (m_tables.isEmpty() || m_inParagraph || !m_tables.constLast().inRow || m_tables.constLast().inCell)
                return Node::Other;
            TableState &t = m_tables.last();
            t.inCell = true;
            t.cellOpened = false;
            t.skipContent = false;
            t.span = 1;
            t.merge = CellMerge::None;
            return Node::Cell;
        }
        if (name == u"tcPr") {
            if (top() == Node::Cell && !m_tables.constLast().cellOpened)
                readCellProps();
            else
                skip();
            return std::nullopt;
        }
        if (name == u"del" || name == u"moveFrom" || name == u"delText" || name == u"instrText"
            || name == u"delInstrText" || name == u"sdtPr" || name == u"sdtEndPr" || name == u"txbxContent"
            || name == u"sectPr" || name == u"tblPr" || name == u"trPr" || name == u"tblPrEx" || name == u"customXmlPr"
            || name == u"smartTagPr" || name == u"ffData" || name == u"fldData" || name == u"rPrChange"
            || name == u"pPrChange") {
            skip();
            return std::nullopt;
        }
        return Node::Other;
    }

    void endElement()
    {
        if (m_nodes.isEmpty())
            return;
        switch (m_nodes.takeLast()) {
        case Node::Text:
            endText();
            break;
        case Node::Run:
            flushRun();
            m_inRun = false;
            break;
        case Node::Paragraph:
            flushRun();
            ensureBlock();
            m_inParagraph = false;
            break;
        case Node::Hyperlink:
            if (!m_links.isEmpty())
                m_links.removeLast();
            break;
        case Node::Cell:
            if (!m_tables.last().cellOpened)
                openCell();
            m_tables.last().inCell = false;
            break;
        case Node::Row:
            m_tables.last().inRow = false;
            break;
        case Node::Table:
            if (m_tables.takeLast().created) {
                Step step;
                step.kind = Step::Kind::EndTable;
                put(std::move(step));
            }
            break;
        case Node::Body:
            m_inBody = false;
            break;
        case Node::Alternate:
            m_alternates.removeLast();
            break;
        case Node::Other:
            break;
        }
    }

    // --- paragraphs and runs ----------------------------------------------

    void beginParagraph()
    {
        m_inParagraph = true;
        m_blockOpen = false;
        m_blockHasContent = false;
        m_pendingBreak = false;
        m_paraProps = ParaProps();
    }

    // The block is made when the paragraph's first content arrives, after
    // its properties (which come first) have been read.
    void ensureBlock()
    {
        if (m_blockOpen)
            return;
        m_blockOpen = true;

        m_paraStyle = m_paraProps.style.isEmpty() ? m_styles.defaultParagraphStyle() : m_paraProps.style;
        ParaProps props = m_styles.paragraph(m_paraStyle);
        ParaProps stated = props;
        stated.overlay(m_paraProps);
        Step step;
        step.kind = Step::Kind::Paragraph;
        if (stated.numId.value_or(0) > 0) {
            const int level = stated.level.value_or(0);
            if (const ParaProps *levelProps = m_numbering.levelParagraph(*stated.numId, level))
                props.overlay(*levelProps);
            step.text = m_numbering.nextLabel(*stated.numId, level);
        }
        props.overlay(m_paraProps);
        m_paraRun = m_styles.paragraphRun(m_paraStyle);
        step.blockFormat = props.toFormat();
        step.charFormat = m_paraRun.toFormat();
        put(std::move(step));
    }

    // Before text or a picture: a page break seen earlier in the paragraph
    // becomes a paragraph break once there is something on both sides.
    void ensureContentBlock()
    {
        ensureBlock();
        if (m_pendingBreak) {
            m_pendingBreak = false;
            if (m_blockHasContent) {
                Step step;
                step.kind = Step::Kind::Break;
                put(std::move(step));
            }
        }
        m_blockHasContent = true;
    }

    void pageBreak()
    {
        flushRun();
        if (m_fieldInstructions == 0)
            m_pendingBreak = true;
    }

    void beginRun()
    {
        m_inRun = true;
        m_runProps = RunProps();
        m_runFormatValid = false;
    }

    const QTextCharFormat &runFormat()
    {
        if (m_runFormatValid)
            return m_runFormat;
        m_runFormatValid = true;
        ensureBlock();
        const QString &link = m_links.isEmpty() ? QString() : m_links.constLast();
        // A document uses few distinct run formats, over and over: making
        // one is the costly part of a run, and handing the writer the same
        // format object again spares it hashing the format anew.
        for (qsizetype i = 0; i < m_recentRuns.size(); ++i) {
            const RecentRun &recent = m_recentRuns.at(i);
            if (recent.props == m_runProps && recent.paraStyle == m_paraStyle && recent.link == link) {
                m_runResolved = recent.resolved;
                m_runFormat = recent.format;
                m_runLink = recent.link;
                m_runHidden = m_runResolved.hidden.value_or(false);
                return m_runFormat;
            }
        }
        m_runResolved = m_paraRun;
        if (!m_runProps.style.isEmpty())
            m_runResolved.overlay(m_styles.characterRun(m_runProps.style));
        m_runResolved.overlay(m_runProps);
        m_runFormat = linkedFormat(m_runResolved, link);
        m_runLink = link;
        m_runHidden = m_runResolved.hidden.value_or(false);
        RecentRun recent{m_runProps, m_paraStyle, link, m_runResolved, m_runFormat};
        if (m_recentRuns.size() < kRecentRuns)
            m_recentRuns.append(std::move(recent));
        else
            m_recentRuns[m_nextRecent++ % kRecentRuns] = std::move(recent);
        return m_runFormat;
    }

    static QTextCharFormat linkedFormat(const RunProps &props, const QString &link)
    {
        QTextCharFormat format = props.toFormat();
        if (!link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(link);
        }
        return format;
    }

    void addRunText(QStringView text)
    {
        if (m_fieldInstructions == 0 && m_inRun)
            m_runText += text;
    }

    // Without xml:space="preserve" the spaces around a w:t's text are
    // layout of the XML, not text.
    void endText()
    {
        if (!m_inText)
            return;
        m_inText = false;
        if (m_preserveSpace)
            return;
        const auto isSpace = [](QChar c) {
            return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
        };
        qsizetype end = m_runText.size();
        while (end > m_textStart && isSpace(m_runText.at(end - 1)))
            --end;
        m_runText.truncate(end);
        qsizetype start = m_textStart;
        while (start < end && isSpace(m_runText.at(start)))
            ++start;
        m_runText.remove(m_textStart, start - m_textStart);
    }

    void flushRun()
    {
        if (m_runText.isEmpty())
            return;
        const QTextCharFormat &format = runFormat();
        if (!m_runHidden) {
            makeInsertable(m_runText);
            ensureContentBlock();
            Step step;
            step.text = std::move(m_runText);
            step.charFormat = format;
            put(std::move(step));
        }
        m_runText = QString();
    }

    void symbol()
    {
        const XmlPullReader::Attributes attributes = m_xml.attributes();
        const QStringView font = attribute(attributes, u"font");
        bool ok = false;
        const uint code = attribute(attributes, u"char").toUInt(&ok, 16);
        if (!ok || m_fieldInstructions > 0)
            return;
        QString text = symbolText(font, code);
        const bool mapped = !text.isEmpty();
        if (!mapped) {
            const uint c = (code >= 0xf000 && code <= 0xf0ff) ? code - 0xf000 : code;
            if (c < 0x20 || c > 0xffff || QChar::isSurrogate(c))
                return;
            text = QString(QChar(char16_t(c)));
            makeInsertable(text);
        }
        flushRun();
        runFormat();
        if (m_runHidden)
            return;
        ensureContentBlock();
        Step step;
        step.text = text;
        step.charFormat = linkedFormat(m_runResolved, m_runLink);
        if (!mapped && !font.isEmpty())
            step.charFormat.setFontFamilies({font.toString()});
        put(std::move(step));
    }

    // Between a field's begin and separate marks is its instruction, which
    // is not text; its result, up to the end mark, is.
    void fieldCharacter(QStringView type)
    {
        flushRun();
        if (type == u"begin") {
            m_fields.append(false);
            ++m_fieldInstructions;
        } else if (type == u"separate") {
            if (!m_fields.isEmpty() && !m_fields.constLast()) {
                m_fields.last() = true;
                --m_fieldInstructions;
            }
        } else if (type == u"end") {
            if (!m_fields.isEmpty()) {
                if (!m_fields.takeLast())
                    --m_fieldInstructions;
            }
        }
    }

    QString hyperlinkTarget()
    {
        const XmlPullReader::Attributes attributes = m_xml.attributes();
        const QStringView id = attributeIn(attributes, Ns::R, u"id");
        if (!id.isEmpty()) {
            const auto r = m_relationships.constFind(id.toString());
            if (r != m_relationships.cend() && r->external)
                return r->target;
        }
        const QStringView anchor = attribute(attributes, u"anchor");
        return anchor.isEmpty() ? QString() : QLatin1Char('#') + anchor.toString();
    }

    // --- pictures -----------------------------------------------------------

    // A DrawingML picture: its size from wp:extent, its data from a:blip.
    // Text boxes and other drawings inside are passed over.
    void readDrawing()
    {
        double width = -1, height = -1;
        QString embed;
        walkElement(m_xml, [&](int) {
            const Ns ns = namespaceOf(m_xml);
            const QStringView name = m_xml.name();
            if (ns == Ns::WP && name == u"extent" && width < 0) {
                const XmlPullReader::Attributes attributes = m_xml.attributes();
                width = emuToPixels(number(attribute(attributes, u"cx")).value_or(0));
                height = emuToPixels(number(attribute(attributes, u"cy")).value_or(0));
            } else if (ns == Ns::A && name == u"blip" && embed.isEmpty()) {
                embed = attributeIn(m_xml.attributes(), Ns::R, u"embed").toString();
            } else if (ns == Ns::W && name == u"txbxContent") {
                m_xml.skipCurrentElement();
                return true;
            }
            return false;
        });
        if (!embed.isEmpty())
            insertPicture(embed, width, height);
    }

    // A VML picture (older writers, and the fallback of newer ones): its
    // size from the shape's style, its data from v:imagedata.
    void readVml()
    {
        double width = -1, height = -1;
        QString id;
        walkElement(m_xml, [&](int) {
            const Ns ns = namespaceOf(m_xml);
            const QStringView name = m_xml.name();
            if ((ns == Ns::V && name == u"textbox") || (ns == Ns::W && name == u"txbxContent")) {
                m_xml.skipCurrentElement();
                return true;
            }
            const XmlPullReader::Attributes attributes = m_xml.attributes();
            if (ns == Ns::V && name == u"imagedata" && id.isEmpty()) {
                id = attributeIn(attributes, Ns::R, u"id").toString();
            } else if (ns == Ns::V && id.isEmpty()) {
                const QStringView style = attribute(attributes, u"style");
                for (QStringView declaration : style.split(u';')) {
                    const qsizetype colon = declaration.indexOf(u':');
                    if (colon < 0)
                        continue;
                    const QStringView key = declaration.left(colon).trimmed();
                    // VML lengths without a unit are pixels already.
                    const QStringView value = declaration.mid(colon + 1).trimmed();
                    std::optional<double> pixels = measure(value, 1.0);
                    if (pixels && !(!value.isEmpty() && value.back().isDigit()))
                        pixels = *pixels * 96.0 / 72.0;
                    if (key == u"width" && pixels)
                        width = *pixels;
                    else if (key == u"height" && pixels)
                        height = *pixels;
                }
            }
            return false;
        });
        if (!id.isEmpty())
            insertPicture(id, width, height);
    }

    void insertPicture(const QString &relationshipId, double width, double height)
    {
        flushRun();
        if (m_fieldInstructions > 0)
            return;
        Step step;
        step.kind = Step::Kind::Picture;
        if (!picture(relationshipId, &step.text, &step.image))
            return;
        runFormat();
        if (m_runHidden)
            return;
        ensureContentBlock();
        if (width > 0 && height > 0) {
            step.width = qMin(width, kMaxPicturePoints);
            step.height = qMin(height, kMaxPicturePoints);
        }
        put(std::move(step));
    }

    // The picture's resource name, and its data when this is the first use;
    // false when there is no picture Qt can decode behind the id.
    bool picture(const QString &relationshipId, QString *name, QImage *image)
    {
        const auto r = m_relationships.constFind(relationshipId);
        if (r == m_relationships.cend() || r->external || r->target.isEmpty())
            return false;
        const auto known = m_pictures.constFind(r->target);
        if (known != m_pictures.cend()) {
            *name = *known;
            return !name->isEmpty();
        }
        QString &entry = m_pictures[r->target]; // stays empty when unusable

        QByteArray data;
        QString error;
        const Package::Status status = m_package.read(r->target, &data, &error);
        if (status == Package::Status::Failed)
            m_error = error;
        if (status != Package::Status::Ok)
            return false;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() * 4 > m_pictureBudget)
            return false;
        *image = reader.read();
        if (image->isNull() || image->sizeInBytes() > m_pictureBudget)
            return false;
        m_pictureBudget -= image->sizeInBytes();

        // Unique to this read, so documents pasted into one another keep
        // their own pictures apart.
        if (m_pictureHost.isEmpty())
            m_pictureHost = QUuid::createUuid().toString(QUuid::WithoutBraces);
        entry = QStringLiteral("docx-picture://%1/%2").arg(m_pictureHost).arg(m_pictures.size());
        *name = entry;
        return true;
    }

    // --- tables ---------------------------------------------------------------

    void readCellProps()
    {
        TableState &t = m_tables.last();
        walkElement(m_xml, [&](int depth) {
            if (depth != 1 || namespaceOf(m_xml) != Ns::W)
                return false;
            const XmlPullReader::Attributes attributes = m_xml.attributes();
            const QStringView val = attribute(attributes, u"val");
            if (m_xml.name() == u"gridSpan") {
                bool ok = false;
                const int span = val.toInt(&ok);
                if (ok)
                    t.span = qBound(1, span, kMaxTableColumns);
            } else if (m_xml.name() == u"vMerge") {
                t.merge = val == u"restart" ? CellMerge::Restart : CellMerge::Continue;
            }
            return false;
        });
    }

    // A cell's place in the grid is known once its properties are read. A
    // cell that continues a vertical merge keeps none of its content.
    void openCell()
    {
        TableState &t = m_tables.last();
        t.cellOpened = true;
        Step step;
        step.kind = Step::Kind::Cell;
        step.overflow = t.column >= kMaxTableColumns;
        step.column = step.overflow ? kMaxTableColumns - 1 : t.column;
        step.span = step.overflow ? 1 : qMin(t.span, kMaxTableColumns - step.column);
        step.row = t.row;
        step.gridColumns = t.gridColumns;
        step.merge = step.overflow ? CellMerge::None : t.merge;
        step.newTable = !t.created;
        t.created = true;
        t.column = qMin(t.column + step.span, kMaxTableColumns);
        t.skipContent = step.merge == CellMerge::Continue;
        put(std::move(step));
    }

    Package &m_package;
    const Relationships &m_relationships;
    Styles &m_styles;
    Numbering &m_numbering;
    StepQueue &m_queue;
    std::vector<Step> m_batch;
    bool m_stopped = false;
    PartReader m_xml;
    QString m_error;

    QList<Node> m_nodes;
    QList<bool> m_alternates; // per mc:AlternateContent: a branch was taken
    QList<QString> m_links;
    QList<bool> m_fields; // per open field: its result has begun
    int m_fieldInstructions = 0;
    QList<TableState> m_tables;
    bool m_inBody = false;

    bool m_inParagraph = false;
    bool m_blockOpen = false;
    bool m_blockHasContent = false;
    bool m_pendingBreak = false;
    ParaProps m_paraProps;
    QString m_paraStyle;
    RunProps m_paraRun;

    bool m_inRun = false;
    RunProps m_runProps;
    QString m_runText;
    bool m_runFormatValid = false;
    RunProps m_runResolved;
    QTextCharFormat m_runFormat;
    QString m_runLink;
    bool m_runHidden = false;

    struct RecentRun {
        RunProps props;
        QString paraStyle;
        QString link;
        RunProps resolved;
        QTextCharFormat format;
    };
    static constexpr qsizetype kRecentRuns = 16;
    QList<RecentRun> m_recentRuns;
    qsizetype m_nextRecent = 0; // the one to replace when all are taken

    bool m_inText = false;
    bool m_preserveSpace = false;
    qsizetype m_textStart = 0; // where the current w:t's text begins in m_runText

    QHash<QString, QString> m_pictures; // part → resource name, empty when unusable
    QString m_pictureHost;
    qint64 m_pictureBudget = kMaxPictureBytes;
};

// Writes the steps into the document through one cursor, making tables as
// their cells arrive: how many rows a table has is only known at its end.
class DocumentWriter
{
public:
    explicit DocumentWriter(QTextDocument *document)
        : m_document(document)
        , m_cursor(document)
    {
        m_cursor.beginEditBlock();
    }

    void finish() { m_cursor.endEditBlock(); }

    void write(const Step &step)
    {
        switch (step.kind) {
        case Step::Kind::Paragraph:
            if (m_fresh) {
                m_cursor.setBlockFormat(step.blockFormat);
                m_cursor.setBlockCharFormat(step.charFormat);
            } else {
                m_cursor.insertBlock(step.blockFormat, step.charFormat);
            }
            m_fresh = false;
            if (!step.text.isEmpty())
                m_cursor.insertText(step.text, step.charFormat);
            break;
        case Step::Kind::Break:
            m_cursor.insertBlock(m_cursor.blockFormat(), m_cursor.blockCharFormat());
            break;
        case Step::Kind::Text:
            m_cursor.insertText(step.text, step.charFormat);
            break;
        case Step::Kind::Picture: {
            if (!step.image.isNull())
                m_document->addResource(QTextDocument::ImageResource, QUrl(step.text), step.image);
            QTextImageFormat format;
            format.setName(step.text);
            if (step.width > 0 && step.height > 0) {
                format.setWidth(step.width);
                format.setHeight(step.height);
            }
            m_cursor.insertImage(format);
            break;
        }
        case Step::Kind::Cell:
            openCell(step);
            break;
        case Step::Kind::EndTable:
            endTable();
            break;
        }
    }

private:
    struct Merge {
        int row, column, rows, columns;
    };
    struct Table {
        QTextTable *table = nullptr;
        int usedRows = 0;
        QList<Merge> merges;
        QHash<int, qsizetype> openVertical; // grid column → merge still growing downwards
    };

    void openCell(const Step &step)
    {
        if (step.newTable) {
            const int columns = qBound(1, qMax(step.gridColumns, step.column + step.span), kMaxTableColumns);
            Table table;
            table.table = m_cursor.insertTable(1, columns);
            m_tables.append(table);
        }
        if (m_tables.isEmpty())
            return;
        Table &t = m_tables.last();
        QTextTable *table = t.table;
        if (table->rows() <= step.row) // grows by doubling, trimmed at the end
            table->appendRows(qMax(step.row + 1 - table->rows(), table->rows()));
        if (table->columns() < step.column + step.span)
            table->appendColumns(step.column + step.span - table->columns());
        t.usedRows = qMax(t.usedRows, step.row + 1);

        if (step.merge == CellMerge::Continue) {
            const auto open = t.openVertical.constFind(step.column);
            if (open != t.openVertical.cend()) {
                Merge &merge = t.merges[*open];
                merge.rows = step.row - merge.row + 1;
            }
            return;
        }
        if (!step.overflow) {
            t.openVertical.remove(step.column);
            if (step.span > 1 || step.merge == CellMerge::Restart) {
                t.merges.append({step.row, step.column, 1, step.span});
                if (step.merge == CellMerge::Restart)
                    t.openVertical.insert(step.column, t.merges.size() - 1);
            }
        }
        const QTextTableCell cell = table->cellAt(step.row, step.column);
        if (!cell.isValid())
            return;
        m_cursor.setPosition(cell.lastCursorPosition().position());
        m_fresh = cell.firstCursorPosition().position() == cell.lastCursorPosition().position();
    }

    void endTable()
    {
        if (m_tables.isEmpty())
            return;
        const Table t = m_tables.takeLast();
        QTextTable *table = t.table;
        if (table->rows() > t.usedRows)
            table->removeRows(t.usedRows, table->rows() - t.usedRows);
        for (const Merge &m : t.merges) {
            const int rows = qMin(m.rows, table->rows() - m.row);
            const int columns = qMin(m.columns, table->columns() - m.column);
            if ((rows > 1 || columns > 1) && rows > 0 && columns > 0)
                table->mergeCells(m.row, m.column, rows, columns);
        }
        m_cursor.setPosition(table->lastPosition() + 1);
        m_fresh = true;
    }

    QTextDocument *m_document;
    QTextCursor m_cursor;
    QList<Table> m_tables;
    // The block under the cursor is empty and belongs to no paragraph yet:
    // the first block of the document or of a cell, or the one after a table.
    bool m_fresh = true;
};

QString outOfMemory()
{
    return QObject::tr("there is not enough memory to read the document");
}

// Reads an optional part; a missing one is no error, a damaged or
// oversized one is.
bool readOptional(Package &package, const QString &part, QByteArray *out, QString *error)
{
    if (part.isEmpty())
        return true;
    return package.read(part, out, error) != Package::Status::Failed;
}

ReadResult read(const QByteArray &bytes)
{
    Package package(bytes);
    QString error = package.open();
    if (!error.isEmpty())
        return ReadResult::failure(error);

    // The package's own relationships name the main part; nearly always it
    // is word/document.xml.
    QByteArray data;
    if (!readOptional(package, QStringLiteral("_rels/.rels"), &data, &error))
        return ReadResult::failure(error);
    QString mainPart = targetOfType(parseRelationships(data, QString()), u"/officeDocument");
    if (mainPart.isEmpty() || !package.contains(mainPart))
        mainPart = QStringLiteral("word/document.xml");
    if (!package.contains(mainPart))
        return ReadResult::failure(QObject::tr("not a word-processing document: it has no %1").arg(mainPart));

    const QString directory = directoryOf(mainPart);
    const QString fileName = mainPart.mid(directory.size());
    if (!readOptional(package, directory + QStringLiteral("_rels/") + fileName + QStringLiteral(".rels"), &data,
                      &error))
        return ReadResult::failure(error);
    const Relationships relationships = parseRelationships(data, directory);

    // Inflated as it is parsed.
    std::unique_ptr<Package::Stream> main;
    if (package.openStream(mainPart, &main, &error) != Package::Status::Ok)
        return ReadResult::failure(error.isEmpty() ? damagedPart(mainPart) : error);

    Styles styles;
    QString part = targetOfType(relationships, u"/styles");
    if (!readOptional(package, part.isEmpty() ? directory + QStringLiteral("styles.xml") : part, &data, &error))
        return ReadResult::failure(error);
    styles.parse(data);

    Numbering numbering;
    part = targetOfType(relationships, u"/numbering");
    if (!readOptional(package, part.isEmpty() ? directory + QStringLiteral("numbering.xml") : part, &data, &error))
        return ReadResult::failure(error);
    numbering.parse(data);
    data.clear();

    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    StepQueue queue;
    QString parseError;
    std::thread parsing([&] {
        try {
            DocumentParser parser(package, relationships, styles, numbering, queue);
            parseError = parser.parse(*main, mainPart);
        } catch (const std::bad_alloc &) {
            parseError = outOfMemory();
        } catch (...) {
            parseError = damagedPart(mainPart);
        }
        queue.finish();
    });
    // However this scope is left, the parser stops before what it reads
    // goes away.
    const auto stopParsing = qScopeGuard([&] {
        queue.cancel();
        if (parsing.joinable())
            parsing.join();
    });

    DocumentWriter writer(document.get());
    std::vector<Step> batch;
    while (queue.pop(batch)) {
        for (const Step &step : batch)
            writer.write(step);
    }
    writer.finish();
    parsing.join();
    if (!parseError.isEmpty())
        return ReadResult::failure(parseError);
    return ReadResult::success(std::move(document));
}

} // namespace

ReadResult readOfficeOpenXml(const QByteArray &bytes)
{
    try {
        return read(bytes);
    } catch (const std::bad_alloc &) {
        return ReadResult::failure(outOfMemory());
    } catch (const std::system_error &) {
        // No thread to parse on.
        return ReadResult::failure(QObject::tr("the system could not start reading the document"));
    }
}
