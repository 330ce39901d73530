/*
 * Walks the document's fragments, turns each picture's resource into a data: URL, then renames the
 * pictures and exports the HTML. The renaming is done in the caller's document and is not undone
 * afterwards.
 */
#include "document/inline_pictures.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

namespace {

// The picture's bytes as they came when the document holds them encoded,
// else PNG.
QByteArray dataUrl(const QVariant &resource)
{
    QByteArray bytes;
    QByteArray format;
    if (resource.typeId() == QMetaType::QByteArray) {
        bytes = resource.toByteArray();
        QBuffer buffer(&bytes);
        // The format is read from the bytes themselves, not from the resource's name. Unrecognised
        // bytes give an empty result, which makes the caller leave the picture alone.
        format = QImageReader(&buffer).format();
        if (format.isEmpty())
            return {};
    } else {
        QImage image;
        if (resource.typeId() == QMetaType::QImage)
            image = resource.value<QImage>();
        else if (resource.typeId() == QMetaType::QPixmap)
            image = resource.value<QPixmap>().toImage();
        // Also catches resources of other types, for which no image was set.
        if (image.isNull())
            return {};
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return {};
        format = "png";
    }
    // The reader's name for the format differs from its MIME subtype, image/svg+xml.
    if (format == "svg")
        format = "svg+xml";
    return "data:image/" + format + ";base64," + bytes.toBase64();
}

} // namespace

QString htmlWithInlinePictures(QTextDocument &document)
{
    // Formats are set once the walk is done: setting one can merge the
    // fragments the walk is on.
    QList<std::pair<int, QTextImageFormat>> changes;
    // Resource name to data: URL. Failures are kept as empty strings, so a picture used many times
    // is looked up and encoded once either way.
    QHash<QString, QString> inlined;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QString name = image.name();
            if (name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                continue;
            auto found = inlined.find(name);
            if (found == inlined.end())
                found = inlined.insert(
                    name, QString::fromLatin1(dataUrl(document.resource(QTextDocument::ImageResource, QUrl(name)))));
            if (found->isEmpty())
                continue;
            // Only the name changes; the copied format keeps its width, height and other
            // properties.
            image.setName(*found);
            // A run of the same picture is one fragment of as many characters.
            for (int at = fragment.position(); at < fragment.position() + fragment.length(); ++at)
                changes.append({at, image});
        }
    }
    QTextCursor cursor(&document);
    // Changing a format moves no text, so the positions collected earlier still hold. A run of
    // three pictures at 7 gives changes at 7, 8 and 9, each selecting one character.
    for (const auto &[position, image] : changes) {
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(image);
    }
    return document.toHtml();
}
