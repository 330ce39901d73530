// The fonts of the document's theme (word/theme/theme1.xml): the major
// (headings) and minor (body) typefaces for Latin, East Asian and complex
// scripts, which w:rFonts names through its *Theme attributes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace docx {

class ThemeFonts
{
public:
    void parse(const QByteArray &bytes);

    // The typeface a theme font value names (majorHAnsi, minorEastAsia,
    // minorBidi…); empty when the theme does not give one.
    QString font(QStringView themeFont) const;

private:
    struct Scheme {
        QString latin, eastAsia, complex;
    };
    Scheme m_major, m_minor;
};

} // namespace docx
