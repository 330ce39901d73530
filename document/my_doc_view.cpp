#include "document/my_doc_view.h"

#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

myDocView::myDocView(QWidget *parent)
    : QTextEdit(parent)
{
}

void myDocView::appendPicture(const QImage &image, const QString &name)
{
    QTextDocument *doc = document();
    // Each picture gets its own resource name, so a second copy of the
    // same picture does not replace the first one's data.
    const QUrl url(QStringLiteral("vellicue-picture://%1/%2").arg(doc->characterCount()).arg(name));
    doc->addResource(QTextDocument::ImageResource, url, image);
    QTextImageFormat format;
    format.setName(url.toString());
    format.setWidth(image.width());
    format.setHeight(image.height());
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(format);
}
