/*
 * Walks a list of faces in order of preference and returns the first whose family and style are
 * both installed, at the requested size.
 */
#include "teleprompter/fallback_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

struct Face {
    const char *family;
    const char *style;
};

// Helvetica Neue first, then metric-compatible Helvetica clones.
constexpr Face kFaces[] = {
    {"Helvetica Neue", "Bold Italic"}, {"Nimbus Sans", "Bold Italic"},     {"Nimbus Sans L", "Bold Italic"},
    {"TeX Gyre Heros", "Bold Italic"}, {"Liberation Sans", "Bold Italic"}, {"Arimo", "Bold Italic"},
};

} // namespace

std::optional<QFont> fallbackFace(double pointSize)
{
    for (const Face &face : kFaces) {
        const QString family = QString::fromLatin1(face.family);
        const QString style = QString::fromLatin1(face.style);
        if (!QFontDatabase::hasFamily(family))
            continue;
        // Asking the database for a missing style would yield some other font, so the style is
        // checked beforehand.
        if (!QFontDatabase::styles(family).contains(style, Qt::CaseInsensitive))
            continue;
        // This call takes whole point sizes only; the 12 is replaced below, which keeps a size
        // such as 26.4.
        QFont font = QFontDatabase::font(family, style, 12);
        font.setPointSizeF(pointSize);
        return font;
    }
    return std::nullopt;
}
