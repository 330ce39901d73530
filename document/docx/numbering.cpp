/*
 * Reads list definitions and counts list paragraphs to make their labels. parse() fills two
 * tables: w:num entries by numId, and the w:abstractNum entries they refer to, which hold the
 * levels. levelOf() joins the two at lookup, so their order in the part does not matter.
 * nextLabel() changes the counters, so it has to be called once per list paragraph and in document
 * order.
 */
#include "document/docx/numbering.h"

#include "document/docx/word_values.h"
#include "document/docx/word_xml.h"

#include <utility>

namespace docx {

namespace {

// List counters start no higher than this, so counting never overflows.
constexpr int kMaxListStart = 1000000;

// Text that is no number reads as 0, and negative starts become 0 as well.
int clampStart(QStringView text)
{
    return qBound(0, text.toInt(), kMaxListStart);
}

QString roman(int n, bool upper)
{
    // Descending, with the subtractive pairs as entries of their own, so taking the largest that
    // fits is enough: 1994 leaves 994, 94, 4 and 0, giving "mcmxciv".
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

// Formats not handled here, and numbers outside the range of their format, come out as plain
// digits.
QString formatNumber(int n, QStringView format)
{
    if (format == u"none")
        return {};
    if ((format == u"lowerRoman" || format == u"upperRoman") && n > 0 && n < 4000)
        return roman(n, format == u"upperRoman");
    // a … z, aa … zz, aaa …, as word processors count; past that, digits.
    if ((format == u"lowerLetter" || format == u"upperLetter") && n > 0 && n <= 26 * 10) {
        // 28 gives letter (28 - 1) % 26 = 1, "b", and 27 / 26 + 1 = 2 of them: "bb". Ten rounds of
        // the alphabet, up to 260, keep labels short.
        const QChar letter(char16_t((format == u"upperLetter" ? u'A' : u'a') + (n - 1) % 26));
        return QString((n - 1) / 26 + 1, letter);
    }
    if (format == u"decimalZero" && n >= 0 && n < 10)
        return QLatin1Char('0') + QString::number(n);
    return QString::number(n);
}

} // namespace

void Numbering::parse(const QByteArray &bytes, const ThemeFonts *theme)
{
    PartReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != XmlPullReader::StartElement || namespaceOf(xml) != Ns::W)
            continue;
        bool ok = false;
        if (xml.name() == u"abstractNum") {
            // The id is read before readAbstract() moves the reader off the start tag. The element
            // is read to its end even when the id is unusable; of two with the same id the first
            // counts.
            const int id = attribute(xml.attributes(), u"abstractNumId").toInt(&ok);
            AbstractNum definition;
            readAbstract(xml, definition, theme);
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

// Null when the list or the level is not defined.
const ParaProps *Numbering::levelParagraph(int numId, int level) const
{
    const Level *l = levelOf(numId, level);
    return l ? &l->para : nullptr;
}

QString Numbering::nextLabel(int numId, int level)
{
    level = qBound(0, level, kLevels - 1);
    const auto num = m_nums.constFind(numId);
    const Level *definition = levelOf(numId, level);
    // An unknown list still shows as a list, with a plain bullet, and no counter moves.
    if (num == m_nums.cend() || !definition)
        return QStringLiteral("• ");

    // Counters belong to the abstract definition, so two lists built on the same one go on
    // counting together: 1, 2 in the first and then 3 in the second.
    Counters &counters = m_counters[num->abstractId];
    // Unless the second list overrides a start: its first use makes those levels begin again.
    // Remembering the numId keeps this from happening at each of its paragraphs.
    if (!m_usedNums.contains(numId)) {
        m_usedNums.insert(numId);
        for (int l = 0; l < kLevels; ++l) {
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
    // After 1, 1.1, 1.2 a new 2 makes the second level forget its count, so the next label there
    // is 2.1 and not 2.3.
    for (int deeper = level + 1; deeper < kLevels; ++deeper) {
        if (restartedBy(numId, deeper, level))
            counters.started[deeper] = false;
    }
    // The first use shows the start value itself; counting up begins with the second.
    if (counters.started[level]) {
        ++counters.value[level];
    } else {
        counters.value[level] = startOf(level);
        counters.started[level] = true;
    }

    if (definition->format == u"bullet") {
        QString bullet = definition->text;
        // A single character may be a code of a symbol font, meaningless in other fonts, so it is
        // translated by font. One from the private use area that has no translation becomes a
        // common bullet, as it would otherwise show as an empty box or not at all.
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
        // "%1" stands for level 0. With the first level at 2 and the second at 3, "%1.%2." becomes
        // "2.3."; a % without a digit from 1 to 9 is kept as text.
        if (c == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1) >= QLatin1Char('1')
            && text.at(i + 1) <= QLatin1Char('9')) {
            const int l = text.at(++i).unicode() - '1';
            const Level *d = levelOf(numId, l);
            // A level not counted yet shows its start without being marked as started, so its own
            // first paragraph still gets that number.
            const int value = counters.started[l] ? counters.value[l] : startOf(l);
            label += formatNumber(value, d ? QStringView(d->format) : QStringView(u"decimal"));
        } else {
            label += c;
        }
    }
    makeInsertable(label);
    return label.isEmpty() ? QString() : label + QLatin1Char(' ');
}

void Numbering::readAbstract(XmlPullReader &xml, AbstractNum &definition, const ThemeFonts *theme)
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
            } else if (name == u"lvlRestart") {
                bool valid = false;
                const int after = val.toInt(&valid);
                // Zero is kept: it means that the level is not restarted by any other.
                if (valid && after >= 0)
                    level.restartAfter = after;
            } else if (name == u"pPr") {
                readParaProps(xml, level.para);
                return true;
            } else if (name == u"rPr") {
                RunProps run;
                readRunProps(xml, run, theme);
                // Of the run properties the font alone is kept, for translating a bullet.
                level.font = run.family.value_or(QString());
                return true;
            }
            return false;
        });
        // The level's paragraph properties are overlaid on others, and a numId or level among them
        // would replace the paragraph's real one.
        level.para.numId.reset();
        level.para.level.reset();
        if (ok && index >= 0 && index < kLevels && !definition.levels[index])
            definition.levels[index] = level;
        // The inner walk has read the w:lvl to its end.
        return true;
    });
}

void Numbering::readNum(XmlPullReader &xml, Num &num)
{
    // Carries the level from a w:lvlOverride to the w:startOverride inside it; -1 makes the child
    // of an unusable one be ignored.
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
            if (!ok || overrideLevel < 0 || overrideLevel >= kLevels)
                overrideLevel = -1;
        } else if (depth == 2 && xml.name() == u"startOverride" && overrideLevel >= 0) {
            num.startOverride[overrideLevel] = clampStart(attribute(attributes, u"val"));
        }
        return false;
    });
}

// The single place where bounds, list, definition and level are checked; callers need just the
// test for null.
const Numbering::Level *Numbering::levelOf(int numId, int level) const
{
    if (level < 0 || level >= kLevels)
        return nullptr;
    const auto num = m_nums.constFind(numId);
    if (num == m_nums.cend())
        return nullptr;
    const auto definition = m_abstracts.constFind(num->abstractId);
    if (definition == m_abstracts.cend() || !definition->levels[level])
        return nullptr;
    return &*definition->levels[level];
}

// Whether using the shallower level `used` starts the count of `level`
// afresh. A w:lvlRestart that names this level or a deeper one is ignored.
bool Numbering::restartedBy(int numId, int level, int used) const
{
    const Level *definition = levelOf(numId, level);
    if (!definition || !definition->restartAfter || *definition->restartAfter > level)
        return true;
    // The stated value counts levels from one, `used` from zero: for 1, level 0 restarts the count
    // (0 < 1) and level 1 does not.
    return used < *definition->restartAfter;
}

} // namespace docx
