// The styles part: document defaults, and paragraph and character styles
// with the chains of styles they are based on, resolved once per style.
#pragma once

#include "document/docx/formatting_properties.h"
#include "document/docx/table_looks.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace docx {

class Styles
{
public:
    // Theme fonts are looked up in `theme` when there is one.
    void parse(const QByteArray &bytes, const ThemeFonts *theme = nullptr);

    // The paragraph style marked as the default, applied where a paragraph
    // names none; empty when there is none.
    const QString &defaultParagraphStyle() const { return m_defaultParagraphStyle; }

    // Document defaults with the paragraph style's chain on top. An
    // unknown id gives the defaults alone.
    const RunProps &paragraphRun(const QString &id);
    const ParaProps &paragraph(const QString &id);

    // The character style's chain alone: it goes on top of the
    // paragraph's run properties.
    const RunProps &characterRun(const QString &id);

    // Document defaults, then a table's run properties, then the paragraph
    // style's chain: the run properties of a paragraph in a styled table.
    RunProps paragraphRunInTable(const QString &id, const RunProps &table);

    // The table style with its chain; null when there is no such style.
    const TableStyle *table(const QString &id);

private:
    struct Style {
        QString basedOn;
        RunProps run;
        ParaProps para;
    };

    void readStyle(XmlPullReader &xml, const ThemeFonts *theme);
    void readTableStyle(XmlPullReader &xml, const QString &id, const ThemeFonts *theme);

    // The member of each style along the chain, the first style's on top.
    template<typename Definition, typename Props>
    static Props resolve(const QHash<QString, Definition> &styles, const QString &id, Props Definition::*member);

    RunProps m_defaultRun;
    ParaProps m_defaultPara;
    QString m_defaultParagraphStyle;
    QHash<QString, Style> m_paragraphStyles, m_characterStyles;
    QHash<QString, RunProps> m_paragraphRuns, m_characterRuns, m_paragraphChainRuns;
    struct TableStyleDefinition {
        QString basedOn;
        TableStyle style;
    };
    QHash<QString, TableStyleDefinition> m_tableStyleDefinitions;
    QHash<QString, std::optional<TableStyle>> m_tableStyles;
    QHash<QString, ParaProps> m_paragraphs;
};

} // namespace docx
