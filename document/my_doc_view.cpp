#include "document/my_doc_view.h"

#include "platform/appearance_source.h"

#include <QImage>
#include <QPalette>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

myDocView::myDocView(QWidget *parent)
    : QTextEdit(parent)
{
}

void myDocView::awakeFromNib(AppearanceSource &appearance)
{
    TungstenColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
    MercuryColor = QColor::fromRgbF(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f);
    m_appearance = &appearance;
    darkModeChanged();
    connect(&appearance, &AppearanceSource::changed, this, &myDocView::darkModeChanged);
}

void myDocView::darkModeChanged()
{
    const bool isDark = m_appearance && m_appearance->prefersDark();
    QPalette colors = palette();
    colors.setColor(QPalette::Base, isDark ? TungstenColor : MercuryColor);
    // Text that carries no colour of its own stays readable on either.
    colors.setColor(QPalette::Text, isDark ? QColor(235, 235, 235) : QColor(20, 20, 20));
    setPalette(colors);
    viewport()->update();
    dark = isDark;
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
