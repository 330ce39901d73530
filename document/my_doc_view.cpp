/*
 * A text view that takes dropped files: a picture is appended to the document, another readable
 * file replaces it. awakeFromNib must run first, as it sets the two background colours and the
 * appearance source that the rest relies on. The background switches to a highlight during a drag
 * and returns to the colour for the current appearance afterwards. Scrolling to a position waits
 * for the first show if the view is still hidden.
 */
#include "document/my_doc_view.h"

#include "document/document_content.h"
#include "document/dropped_files.h"
#include "document/picture_reader.h"
#include "document/ruler_view.h"
#include "platform/appearance_source.h"

#include <QAbstractTextDocumentLayout>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>

myDocView::myDocView(QWidget *parent)
    : QTextEdit(parent)
{ }

void myDocView::awakeFromNib(AppearanceSource &appearance)
{
    TungstenColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
    MercuryColor = QColor::fromRgbF(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f);
    m_appearance = &appearance;
    // Comes after the colours and the source are set, since it reads all three; the signal then
    // covers later changes.
    darkModeChanged();
    connect(&appearance, &AppearanceSource::changed, this, &myDocView::darkModeChanged);
    setAcceptDrops(true);
}

void myDocView::darkModeChanged()
{
    const bool isDark = m_appearance && m_appearance->prefersDark();
    setBackground(isDark ? TungstenColor : MercuryColor);
    // Remembered so that restoreBackground can pick the colour again after a drag.
    dark = isDark;
}

// Picks the text colour from the background's lightness: the dark grey has 51 and gets light text,
// the light grey has 230 and gets dark text.
void myDocView::setBackground(const QColor &color)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Base, color);
    // Text that carries no colour of its own stays readable on it.
    colors.setColor(QPalette::Text, color.lightness() < 128 ? QColor(235, 235, 235) : QColor(20, 20, 20));
    setPalette(colors);
    viewport()->update();
}

void myDocView::restoreBackground()
{
    setBackground(dark ? TungstenColor : MercuryColor);
}

void myDocView::appendPicture(const QImage &image, const QString &name)
{
    QTextDocument *doc = document();
    // Each picture gets its own resource name, so a second copy of the
    // same picture does not replace the first one's data.
    const QUrl url(QStringLiteral("vellicue-picture://%1/%2").arg(doc->characterCount()).arg(name));
    // The inserted picture is itself one character, so the next picture appended sees a higher
    // count: 1 in an empty document, then 2.
    doc->addResource(QTextDocument::ImageResource, url, image);
    QTextImageFormat format;
    format.setName(url.toString());
    // Sized in logical pixels: an image 400 pixels wide with a ratio of 2 is shown 200 wide.
    format.setWidth(image.width() / image.devicePixelRatio());
    format.setHeight(image.height() / image.devicePixelRatio());
    // A cursor of its own, so the picture goes to the end and does not replace what the user has
    // selected.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(format);
}

void myDocView::showFromPosition(int position)
{
    QTextCursor cursor(document());
    // characterCount includes the final paragraph separator, so the last valid position is one
    // less; an empty document allows only 0.
    cursor.setPosition(std::clamp(position, 0, document()->characterCount() - 1));
    setTextCursor(cursor);
    if (isVisible())
        scrollLineToTop(cursor.position());
    else
        m_pendingTop = cursor.position();
}

// On its first show the text view brings the cursor's line into view; a
// line taller than the view (a picture) would be shown by its bottom.
void myDocView::showEvent(QShowEvent *event)
{
    // The base class does its own scrolling first; ours has to follow to have the last word.
    QTextEdit::showEvent(event);
    if (m_pendingTop) {
        scrollLineToTop(*m_pendingTop);
        // Cleared so that hiding and showing the view again keeps the user's scroll position.
        m_pendingTop.reset();
    }
}

// Adds the line's offset in its block to the block's top in the document. A block at 300 with the
// line at 40 and a margin of 4 scrolls to 336. Without a valid line the block's top is used, and
// the scroll bar limits the value near the document's end.
void myDocView::scrollLineToTop(int position)
{
    const QTextBlock block = document()->findBlock(position);
    const QTextLayout *layout = block.layout();
    const QTextLine line = layout ? layout->lineForTextPosition(position - block.position()) : QTextLine();
    double top = document()->documentLayout()->blockBoundingRect(block).top();
    if (line.isValid())
        top += line.y();
    // A margin's width stays above the line, as above the document's first.
    verticalScrollBar()->setValue(std::max(0, int(top - document()->documentMargin())));
}

// `ruler` must not be null here, although the other ruler methods cope with having none.
void myDocView::setRuler(RulerView *ruler)
{
    m_ruler = ruler;
    ruler->attach(this);
}

bool myDocView::usesRuler() const
{
    return m_ruler && m_ruler->isUsed();
}

void myDocView::setUsesRuler(bool uses)
{
    if (m_ruler)
        m_ruler->setUsed(uses);
}

bool myDocView::isRulerVisible() const
{
    // isHidden rather than isVisible: a ruler that was not hidden itself counts as visible even
    // while its window is not on screen.
    return m_ruler && !m_ruler->isHidden();
}

void myDocView::setRulerVisible(bool visible)
{
    if (m_ruler)
        m_ruler->setVisible(visible);
}

// Leaves `dark` alone, so restoreBackground can still find the normal colour.
void myDocView::draggingEntered()
{
    setBackground(kDropHighlightColor);
}

void myDocView::draggingExited()
{
    restoreBackground();
}

bool myDocView::performDragOperation(const QMimeData *drop)
{
    if (const std::optional<QString> path = droppedFilePath(drop)) {
        filePath = *path;
        // A picture is tried first; the document readers run only when the file does not load as
        // an image.
        const QImage picture = readPicture(*path);
        if (!picture.isNull()) {
            // The result must be present and also successful before its document is used;
            // otherwise the current text stays.
            appendPicture(picture, QUrl::fromLocalFile(*path).fileName());
        } else if (const std::optional<ReadResult> read = readDroppedDocument(*path); read && *read) {
            replaceDocument(this, *read->document);
        }
    }
    // A drop ends the drag without a leave event, so the highlight has to be removed here,
    // whatever came of the file.
    restoreBackground();
    return true;
}

// Every drag that reaches the view is offered a copy; the drop decides.
void myDocView::dragEnterEvent(QDragEnterEvent *event)
{
    draggingEntered();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void myDocView::dragMoveEvent(QDragMoveEvent *event)
{
    // QTextEdit's own drag handlers are not called, so dragged text is not inserted by them and
    // every move gets the same answer.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void myDocView::dragLeaveEvent(QDragLeaveEvent *event)
{
    draggingExited();
    event->accept();
}

void myDocView::dropEvent(QDropEvent *event)
{
    performDragOperation(event->mimeData());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
