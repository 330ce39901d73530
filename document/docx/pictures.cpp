/*
 * Collects picture references from DrawingML and VML elements, then turns their relationship ids
 * into decoded images with resource names. The two element readers only note an id and a size,
 * passing text boxes to the caller's callback. PictureParts does the loading: it follows the id to
 * a part, decodes it within a shared pixel budget and remembers the outcome by part, so several
 * ids leading to one part share one name.
 */
#include "document/docx/pictures.h"

#include "document/docx/package.h"
#include "document/docx/word_values.h"
#include "document/docx/word_xml.h"
#include "document/length_units.h"

#include <QBuffer>
#include <QImageReader>
#include <QUuid>

#include <optional>

namespace docx {

namespace {

// Decoded pixels of all pictures together, in bytes.
constexpr qint64 kMaxPictureBytes = 256LL * 1024 * 1024;

} // namespace

PictureReference readDrawing(XmlPullReader &xml, const TextBoxReader &readTextBox)
{
    PictureReference picture;
    walkElement(xml, [&](int) {
        const Ns ns = namespaceOf(xml);
        const QStringView name = xml.name();
        // Width stays at -1 until the first extent, so later ones are ignored. A missing cx counts
        // as 0, which also ends the search.
        if (ns == Ns::WP && name == u"extent" && picture.width < 0) {
            const XmlPullReader::Attributes attributes = xml.attributes();
            picture.width = emuToPixels(number(attribute(attributes, u"cx")).value_or(0));
            picture.height = emuToPixels(number(attribute(attributes, u"cy")).value_or(0));
        } else if (ns == Ns::A && name == u"blip" && picture.relationshipId.isEmpty()) {
            picture.relationshipId = attributeIn(xml.attributes(), Ns::R, u"embed").toString();
        } else if (ns == Ns::W && name == u"txbxContent") {
            // The callback consumes the text box, so a picture inside it is not mistaken for this
            // element's own; true reports the element as already read.
            readTextBox();
            return true;
        }
        return false;
    });
    return picture;
}

PictureReference readVml(XmlPullReader &xml, const TextBoxReader &readTextBox)
{
    PictureReference picture;
    walkElement(xml, [&](int) {
        const Ns ns = namespaceOf(xml);
        const QStringView name = xml.name();
        if (ns == Ns::W && name == u"txbxContent") {
            readTextBox();
            return true;
        }
        const XmlPullReader::Attributes attributes = xml.attributes();
        if (ns == Ns::V && name == u"imagedata" && picture.relationshipId.isEmpty()) {
            // Once an id is found, the styles of later shapes no longer change the size; before
            // that, the last width and height met win.
            picture.relationshipId = attributeIn(attributes, Ns::R, u"id").toString();
        } else if (ns == Ns::V && picture.relationshipId.isEmpty()) {
            const QStringView style = attribute(attributes, u"style");
            for (QStringView declaration : style.split(u';')) {
                const qsizetype colon = declaration.indexOf(u':');
                if (colon < 0)
                    continue;
                const QStringView key = declaration.left(colon).trimmed();
                // VML lengths without a unit are pixels already.
                const QStringView value = declaration.mid(colon + 1).trimmed();
                // A value ending in a digit is kept as it is, so "72" means 72 pixels. Others are
                // taken as points and scaled by 96/72, so 72 points become 96 pixels.
                std::optional<double> pixels = measure(value, 1.0);
                if (pixels && !(!value.isEmpty() && value.back().isDigit()))
                    pixels = *pixels * 96.0 / 72.0;
                if (key == u"width" && pixels)
                    picture.width = *pixels;
                else if (key == u"height" && pixels)
                    picture.height = *pixels;
            }
        }
        return false;
    });
    return picture;
}

PictureParts::PictureParts(Package &package, const Relationships &relationships)
    : m_package(package)
    , m_relationships(relationships)
    , m_budget(kMaxPictureBytes)
{ }

bool PictureParts::picture(const QString &relationshipId, QString *name, QImage *image, QString *error)
{
    const auto r = m_relationships.constFind(relationshipId);
    if (r == m_relationships.cend() || r->external || r->target.isEmpty())
        return false;
    const auto known = m_names.constFind(r->target);
    // A repeated part yields its name but leaves `image` untouched. An empty name records an
    // earlier failure, which returns false without trying again or setting `error`.
    if (known != m_names.cend()) {
        *name = *known;
        return !name->isEmpty();
    }
    QString &entry = m_names[r->target]; // stays empty when unusable

    QByteArray data;
    QString readError;
    const Package::Status status = m_package.read(r->target, &data, &readError);
    if (status == Package::Status::Failed)
        *error = readError;
    if (status != Package::Status::Ok)
        return false;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Tests the size before decoding, at four bytes a pixel: 8192 × 8192 needs exactly 256 MiB and
    // just fits an untouched budget. The 64-bit product avoids int overflow.
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > m_budget)
        return false;
    *image = reader.read();
    // Checked again on the real image, as the size may have been unknown beforehand or the decoded
    // format may take more bytes per pixel.
    if (image->isNull() || image->sizeInBytes() > m_budget)
        return false;
    m_budget -= image->sizeInBytes();

    // Unique to this read, so documents pasted into one another keep
    // their own pictures apart.
    if (m_host.isEmpty())
        m_host = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The entry is already in the table, so the first part gets number 1; unusable parts use up
    // numbers too.
    entry = QStringLiteral("docx-picture://%1/%2").arg(m_host).arg(m_names.size());
    *name = entry;
    return true;
}

} // namespace docx
