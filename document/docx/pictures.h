// Pictures in the body: where a DrawingML or VML element says its picture
// is and how large it shows, and the picture parts themselves, decoded once
// each within a budget of decoded pixels.
#pragma once

#include "document/docx/relationships.h"
#include "document/xml_pull_reader.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <functional>

namespace docx {

class Package;

// A picture is never shown larger than this either way.
inline constexpr double kMaxPictureSize = 10000.0;

struct PictureReference {
    QString relationshipId;         // empty when the element holds no picture
    double width = -1, height = -1; // layout pixels; not positive when unstated
};

// Called at the start of a text box's w:txbxContent; reads it to its end.
using TextBoxReader = std::function<void()>;

// Read to the end of a w:drawing: the size from wp:extent, the data from
// a:blip. Each text box inside goes to readTextBox.
PictureReference readDrawing(XmlPullReader &xml, const TextBoxReader &readTextBox);

// Read to the end of a w:pict or w:object (older writers, and the fallback
// of newer ones): the size from the shape's style, the data from
// v:imagedata. Each text box inside goes to readTextBox.
PictureReference readVml(XmlPullReader &xml, const TextBoxReader &readTextBox);

class PictureParts
{
public:
    PictureParts(Package &package, const Relationships &relationships);

    // The picture's resource name, and its data when this is the first use;
    // false when there is no picture Qt can decode behind the id. A part the
    // package cannot give sets `error`.
    bool picture(const QString &relationshipId, QString *name, QImage *image, QString *error);

private:
    Package &m_package;
    const Relationships &m_relationships;
    QHash<QString, QString> m_names; // part → resource name, empty when unusable
    QString m_host;
    qint64 m_budget;
};

} // namespace docx
