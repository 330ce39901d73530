// A bound on how deeply a page's elements nest before the HTML5 parser
// sees it. The parser's work per tag grows with the depth of the open
// elements, and it frees its tree recursively, so a page of a hundred
// thousand unclosed <div>s or <span>s would take minutes and then overflow
// the stack. Real pages stay far below the bound.
#pragma once

#include <QByteArray>

inline constexpr int kMaxHtmlNesting = 512;

// `utf8` with the start tags that would open an element deeper than
// `maxDepth` taken out, and their end tags with them; the text between them
// stays. The depth is counted by a light scan: elements that need an end
// tag count, void ones and those whose end tag may be left out (p, li, td…)
// do not, an end tag closes the nearest open element of its name and those
// above it, and the contents of script, style and the like are skipped.
// `utf8` itself when nothing is taken out.
QByteArray limitHtmlNesting(const QByteArray &utf8, int maxDepth = kMaxHtmlNesting);
