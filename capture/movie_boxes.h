// The top-level boxes of a QuickTime / ISO movie file, as the compaction
// reads them: each box checked to lie within the file.
#pragma once

#include <QList>
#include <QString>

#include <cstring>

class QFile;

namespace movie_boxes {

// A top-level box of a movie file.
struct TopBox {
    char type[4] = {};
    qint64 offset = 0;
    qint64 size = 0;
    qint64 headerSize = 8; // 16 with a 64-bit size
    bool is(const char *name) const { return memcmp(type, name, 4) == 0; }
    bool isPadding() const { return is("free") || is("skip"); }
    qint64 end() const { return offset + size; }
};

struct TopLevel {
    QString error; // as MovieLayout::error, for the boxes alone
    qint64 fileSize = 0;
    QList<TopBox> boxes;
};

// A box's four-character type as text, unprintable bytes as '?'.
QString boxName(const char type[4]);

// The file's top-level boxes, each checked to lie within the file.
TopLevel readTopLevel(QFile &file);

} // namespace movie_boxes
