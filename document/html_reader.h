// HTML parsed by the HTML5 rules and handed to QTextDocument's import; the
// charset comes from a byte-order mark, the document's meta tag, or
// detection.
#pragma once

#include "document/read_result.h"

#include <QByteArray>

ReadResult readHtml(const QByteArray &bytes);
