/*
 * Converts attribute text into numbers, lengths, colours, underline styles and characters. The
 * number and colour functions give an empty optional for text they cannot read, which differs from
 * the invalid QColor given for a stated "auto" or "none". Lengths go through measure() and
 * number() before twipsToLayout() clamps and scales them. No state is kept between calls.
 */
#include "document/docx/word_values.h"

#include "document/length_units.h"

#include <QtGlobal>

#include <cmath>
#include <iterator>

namespace docx {

std::optional<double> number(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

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
            // Each suffix is two characters long, hence the 2. With 20 units per point, "0.5in"
            // gives 0.5 * 72 * 20 = 720, while a bare "720" is taken as it stands. A suffix with
            // no number before it fails rather than falling through.
            const std::optional<double> value = number(text.chopped(2));
            if (!value)
                return std::nullopt;
            return *value * unit.points * unitsPerPoint;
        }
    }
    return number(text);
}

std::optional<double> twipsToLayout(QStringView text, double low, double high)
{
    const std::optional<double> twips = measure(text, 20.0);
    if (!twips)
        return std::nullopt;
    // The limits come in points and are scaled to twips, 20 to a point, so the clamp is done
    // before the conversion to pixels. With a high of 72, "2000" is cut to 1440. `low` must not
    // exceed `high`.
    return twipsToPixels(qBound(low * 20.0, *twips, high * 20.0));
}

std::optional<QColor> hexColor(QStringView text)
{
    // Exactly six digits and no leading '#'; other lengths, empty text included, are refused.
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
        // Shifts in one digit at a time, so the first pair ends up as red and the last as blue.
        rgb = rgb << 4 | uint(digit);
    }
    return QColor(QRgb(rgb | 0xff000000u));
}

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
        // Names match by case: darkBlue is found, darkblue is not.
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
    // Longer prefixes go first: dashDotDotHeavy also starts with dashDot and dash, and would get
    // the wrong line if those were tested before.
    if (value.startsWith(u"dotDotDash") || value.startsWith(u"dashDotDot"))
        return QTextCharFormat::DashDotDotLine;
    if (value.startsWith(u"dotDash") || value.startsWith(u"dashDot"))
        return QTextCharFormat::DashDotLine;
    if (value.startsWith(u"dash"))
        return QTextCharFormat::DashUnderline;
    // Any other value, an empty one included, still underlines, with a single line.
    return QTextCharFormat::SingleUnderline;
}

QString symbolText(QStringView font, uint code)
{
    // Both ways of giving a code meet here: 0xf061 becomes 0x61, which Symbol turns into α.
    if (code >= 0xf000 && code <= 0xf0ff)
        code -= 0xf000;
    if (font.compare(u"Symbol", Qt::CaseInsensitive) == 0) {
        // Indexed by letter, in the order of the font's codes and not of the Greek alphabet: 'C'
        // is Χ and 'Q' is Θ. The size of 27 is the 26 letters and the terminator.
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

void makeInsertable(QString &text)
{
    // Replaces one character by one, so the length and any positions in the text stay as they
    // were.
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x2029)
            continue;
        // Tabs stay; other control characters, line breaks among them, become spaces.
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

} // namespace docx
