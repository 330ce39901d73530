// The numbering part: abstract numbering definitions with their nine
// levels, the numbering instances paragraphs name, and the counters that
// turn them into list labels, counted in document order.
#pragma once

#include "document/docx/formatting_properties.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace docx {

class Numbering
{
public:
    static constexpr int kLevels = 9;

    // Theme fonts of the labels are looked up in `theme` when there is one.
    void parse(const QByteArray &bytes, const ThemeFonts *theme = nullptr);

    // The level's own indents, which sit between the paragraph style and
    // the paragraph's direct formatting; null when the level is undefined.
    const ParaProps *levelParagraph(int numId, int level) const;

    // The next label of the list with its separating space: text put at
    // the start of the list paragraph. An undefined list or level gets a
    // bullet.
    QString nextLabel(int numId, int level);

private:
    struct Level {
        int start = 1;
        // w:lvlRestart: the one-based level whose use restarts this one
        // (0: none does); unset, any shallower level's does.
        std::optional<int> restartAfter;
        QString format = QStringLiteral("decimal");
        QString text;
        QString font;
        ParaProps para;
    };
    struct AbstractNum {
        std::array<std::optional<Level>, kLevels> levels;
    };
    struct Num {
        int abstractId = -1;
        std::array<std::optional<int>, kLevels> startOverride;
    };
    struct Counters {
        std::array<int, kLevels> value{};
        std::array<bool, kLevels> started{};
    };

    void readAbstract(XmlPullReader &xml, AbstractNum &definition, const ThemeFonts *theme);
    void readNum(XmlPullReader &xml, Num &num);
    const Level *levelOf(int numId, int level) const;
    bool restartedBy(int numId, int level, int used) const;

    QHash<int, AbstractNum> m_abstracts;
    QHash<int, Num> m_nums;
    QHash<int, Counters> m_counters; // by abstract definition: its lists count on from each other
    QSet<int> m_usedNums;
};

} // namespace docx
