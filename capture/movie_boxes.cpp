#include "capture/movie_boxes.h"

#include <QFile>
#include <QtEndian>

namespace movie_boxes {

namespace {

// No well-formed movie has this many top-level boxes; a file that seems to
// is damaged, and walking it further would only take time.
constexpr int kMaxTopLevelBoxes = 100000;

} // namespace

QString boxName(const char type[4])
{
    QString name;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(type[i]);
        name += c >= 0x20 && c < 0x7f ? QChar(c) : QChar(u'?');
    }
    return name;
}

// The file's top-level boxes, each checked to lie within the file.
TopLevel readTopLevel(QFile &file)
{
    TopLevel top;
    const qint64 end = file.size();
    top.fileSize = end;
    qint64 offset = 0;
    for (int count = 0; offset < end; ++count) {
        if (count == kMaxTopLevelBoxes) {
            top.error = QStringLiteral("more than %1 boxes").arg(kMaxTopLevelBoxes);
            return top;
        }
        uchar header[16];
        if (end - offset < 8 || !file.seek(offset) || file.read(reinterpret_cast<char *>(header), 8) != 8) {
            top.error = QStringLiteral("%1 stray bytes at its end").arg(end - offset);
            return top;
        }
        TopBox box;
        memcpy(box.type, header + 4, 4);
        box.offset = offset;
        qint64 size = qFromBigEndian<quint32>(header);
        if (size == 1) { // a 64-bit size follows the type
            box.headerSize = 16;
            if (end - offset < 16 || file.read(reinterpret_cast<char *>(header + 8), 8) != 8) {
                top.error = QStringLiteral("box '%1' at byte %2 is cut short").arg(boxName(box.type)).arg(offset);
                return top;
            }
            const quint64 large = qFromBigEndian<quint64>(header + 8);
            size = large > quint64(end) ? end + 1 : qint64(large); // past the end either way
        } else if (size == 0) {                                    // the last box, up to the end of the file
            size = end - offset;
        }
        if (size < box.headerSize) {
            top.error = QStringLiteral("box '%1' at byte %2 has an impossible size").arg(boxName(box.type)).arg(offset);
            return top;
        }
        if (size > end - offset) {
            top.error =
                QStringLiteral("box '%1' at byte %2 runs past the end of the file").arg(boxName(box.type)).arg(offset);
            return top;
        }
        box.size = size;
        top.boxes.append(box);
        offset += size;
    }
    return top;
}

} // namespace movie_boxes
