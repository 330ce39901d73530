/*
 * Runs a rich-text view that colours itself by the appearance and takes file drops without
 * blocking. A drop hands its path to the reader and returns; the result comes back later through a
 * signal, and a counter of document edits decides whether it may still be used. The highlight, the
 * light and the dark background all pass through one palette setter, with `dark` recalling what to
 * return to after a drag. Scroll requests made while the view is hidden wait for its first show.
 */
#include "document/my_doc_view.h"

#include "document/document_content.h"
#include "document/dropped_file_reader.h"
#include "document/dropped_files.h"
#include "document/ruler_view.h"
#include "platform/appearance_source.h"
#include "platform/desktop_services.h"

#include <QAbstractTextDocumentLayout>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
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
    , m_reader(new DroppedFileReader(DroppedFileReader::kTimeLimit, this))
{
    // contentsChanged also fires for formatting, so restyling text during a read counts as a
    // change too. Only the document held at construction is watched.
    connect(document(), &QTextDocument::contentsChanged, this, [this] { ++m_changes; });
    connect(m_reader, &DroppedFileReader::finished, this, &myDocView::takeDroppedFile);
}

void myDocView::awakeFromNib(AppearanceSource &appearance, SystemLog &log)
{
    m_log = &log;
    TungstenColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
    MercuryColor = QColor::fromRgbF(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f);
    m_appearance = &appearance;
    // Applied once by hand, since the signal reports only later changes.
    darkModeChanged();
    connect(&appearance, &AppearanceSource::changed, this, &myDocView::darkModeChanged);
    setAcceptDrops(true);
}

void myDocView::darkModeChanged()
{
    const bool isDark = m_appearance && m_appearance->prefersDark();
    setBackground(isDark ? TungstenColor : MercuryColor);
    dark = isDark;
}

void myDocView::setBackground(const QColor &color)
{
    QPalette colors = palette();
    // Base and Text are set together so that the pair keeps its contrast: TungstenColor has
    // lightness 51 and gets light text, MercuryColor 230 and gets dark.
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
    doc->addResource(QTextDocument::ImageResource, url, image);
    QTextImageFormat format;
    format.setName(url.toString());
    // Size in layout units, not raw pixels: an image 600 pixels wide with a ratio of 2 takes up
    // 300.
    format.setWidth(image.width() / image.devicePixelRatio());
    format.setHeight(image.height() / image.devicePixelRatio());
    // A separate cursor leaves the user's own cursor and selection out of the insertion.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(format);
}

void myDocView::showFromPosition(int position)
{
    QTextCursor cursor(document());
    // characterCount() includes the final paragraph separator, so it is at least 1 and the range
    // is never empty. For "abc" it is 4, and position 10 becomes 3.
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
    QTextEdit::showEvent(event);
    if (m_pendingTop) {
        scrollLineToTop(*m_pendingTop);
        // Cleared so that later shows keep the place the user scrolled to.
        m_pendingTop.reset();
    }
}

void myDocView::scrollLineToTop(int position)
{
    const QTextBlock block = document()->findBlock(position);
    const QTextLayout *layout = block.layout();
    const QTextLine line = layout ? layout->lineForTextPosition(position - block.position()) : QTextLine();
    // The block's top is in document coordinates and the line's y is relative to the block: 300
    // plus 40, less a margin of 4, scrolls to 336. The scroll bar caps the value, so a line near
    // the end may stay lower.
    double top = document()->documentLayout()->blockBoundingRect(block).top();
    if (line.isValid())
        top += line.y();
    // A margin's width stays above the line, as above the document's first.
    verticalScrollBar()->setValue(std::max(0, int(top - document()->documentMargin())));
}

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
    // isHidden() rather than isVisible(), so the answer holds even while the window itself is not
    // on screen.
    return m_ruler && !m_ruler->isHidden();
}

void myDocView::setRulerVisible(bool visible)
{
    if (m_ruler)
        m_ruler->setVisible(visible);
}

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
    if (const std::optional<QByteArray> path = droppedFilePath(drop)) {
        filePath = QFile::decodeName(*path);
        m_reader->read(*path);
        // Baseline that takeDroppedFile compares against; any edit after this point makes the
        // result unusable.
        m_changesAtDrop = m_changes;
        viewport()->setCursor(Qt::BusyCursor);
    }
    // A drop arrives in place of a leave event, so the highlight has to be cleared here too, even
    // when no path was found.
    restoreBackground();
    return true;
}

bool myDocView::isReadingDrop() const
{
    return m_reader->isReading();
}

void myDocView::takeDroppedFile(const QByteArray &path, const DroppedFileRead &read)
{
    // The busy cursor stays while another read is still running.
    if (!m_reader->isReading())
        viewport()->setCursor(isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor);
    if (!read.problem.isEmpty()) {
        notTaken(path, read.problem);
    } else if (m_changes != m_changesAtDrop) {
        // What it read was meant for the document as it stood.
        notTaken(path, tr("the document changed while it was read"));
    } else if (!read.picture.isNull()) {
        appendPicture(read.picture, QFileInfo(QFile::decodeName(path)).fileName());
    } else if (read.type) {
        // Parsing happens here, on the view's own thread, after the bytes were read elsewhere.
        const ReadResult imported = readDocumentBytes(read.bytes, *read.type);
        if (imported)
            replaceDocument(this, *imported.document);
        else
            notTaken(path, imported.error);
    }
    emit dropRead();
}

void myDocView::notTaken(const QByteArray &path, const QString &why)
{
    // Before awakeFromNib there is no log, and the reason is dropped silently.
    if (m_log)
        m_log->line(notTakenLine(path, tr("document"), why));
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
    // QTextEdit's own handler is not called, so dropped content is never inserted as text.
    performDragOperation(event->mimeData());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
