// An HTML page parsed by the HTML5 rules (gumbo) and written back as the
// subset QTextDocument::setHtml reads: scripts, styles, templates, comments,
// form controls' option lists and the head never become text, tags Qt does
// not know become the block or inline element nearest to them, and the CSS
// of the page's <style> elements is handed back apart.
#pragma once

#include <QByteArray>
#include <QString>

struct CleanHtml {
    QString html;       // a well-formed <html><body>...</body></html>
    QString styleSheet; // the text of every <style> element, in order
};

// `utf8` is the page already decoded and encoded again as UTF-8.
CleanHtml cleanHtml(const QByteArray &utf8);
