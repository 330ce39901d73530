// HTML through QTextDocument's import; the charset comes from a byte-order
// mark or the document's meta tag.
#pragma once

#include "document/read_result.h"

#include <QByteArray>

ReadResult readHtml(const QByteArray &bytes);
