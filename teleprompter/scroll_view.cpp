#include "teleprompter/scroll_view.h"

#include "document/dropped_files.h"
#include "platform/desktop_services.h"
#include "teleprompter/fallback_font.h"
#include "teleprompter/mirror.h"
#include "teleprompter/teleprompter_window.h"
#include "teleprompter/word_offsets.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <utility>

scrollView::scrollView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_useFont = fallbackFace(kFallbackFontSize).value_or(font());
}

scrollView::~scrollView() = default;

void scrollView::setupScroll(WindowHints &hints, SystemLog &log)
{
    orgColor = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.1f);

    m_hints = &hints;
    m_log = &log;
    QWidget *teleprompter = window();
    teleprompter->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint
                                 | Qt::WindowStaysOnTopHint);
    teleprompter->setAttribute(Qt::WA_TranslucentBackground);
    teleprompter->setWindowOpacity(1.0);
    if (TeleprompterWindow *floating = teleprompterWindow())
        floating->setBackgroundColor(orgColor);
    hints.floatOnAllDesktops(teleprompter);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);

    m_ticker.pauseMe = 0;
    m_useFont = fallbackFace(kFallbackFontSize).value_or(font());
    m_lineStale = true;
    m_useColor = Qt::red;
    m_ticker.speedInt = 50;
    m_ticker.smoothFloat = 0.01f;
    m_ticker.rewind();
}

void scrollView::setText(const QString &string)
{
    if (string.isEmpty())
        return;
    QString line = string;
    // One space for one line feed, so character positions in the line stay those of the given
    // text.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_text = line;
    m_ticker.rewind();
    m_line.build(m_text, m_useFont);
    m_lineStale = false;
    m_ticker.stringWidth = m_line.width();
    // rewound goes first, while listeners still hold the old text; lineChanged then has them fetch
    // the new text and its word positions.
    emit rewound();
    emit lineChanged();
}

void scrollView::refreshFont(const QFont &font, const std::optional<QColor> &color)
{
    // 0.8 of the view's height in pixels, expressed in points for this screen.
    const double pixels = 0.8 * height();
    QFont sized = font;
    // A view 100 pixels high at 96 dpi gives 80 pixels, so 60 points. Qt accepts only sizes above
    // zero, hence the floor for a view without height.
    sized.setPointSizeF(std::max(0.1, pixels * 72.0 / logicalDpiY()));
    m_useFont = sized;
    m_lineStale = true;
    if (color)
        m_useColor = *color;
    m_hasAttrs = true;
    // The width for the wrap stays that of the last setText.
    emit lineChanged();
}

QList<double> scrollView::wordOffsets() const
{
    // Measured once for each text and font: the follower and the page keys ask again and again.
    if (!m_wordOffsets || m_wordOffsetsText != m_text || m_wordOffsetsFont != m_useFont) {
        m_wordOffsets = ::wordOffsets(m_text, m_useFont);
        m_wordOffsetsText = m_text;
        m_wordOffsetsFont = m_useFont;
    }
    return *m_wordOffsets;
}

double scrollView::timedSpeed() const
{
    // With a height of 100, a divisor of 50 and 0.01 seconds between ticks, a step is 1.6 and the
    // speed 160 a second. The two floors keep a zero setting from dividing by zero.
    const double step = height() * 0.8 / double(std::max(1, m_ticker.speedInt));
    return step / std::max(1e-3, double(m_ticker.smoothFloat));
}

GlyphLine &scrollView::line()
{
    if (m_lineStale) {
        m_line.build(m_text, m_useFont);
        m_lineStale = false;
    }
    return m_line;
}

void scrollView::startIT()
{
    // A line already moving or paused keeps its timer, and before the first text there is nothing
    // to move.
    if (scrollerTimer || m_text.isNull())
        return;
    scrollerTimer = std::make_unique<QTimer>();
    scrollerTimer->setTimerType(Qt::PreciseTimer);
    // Rounded, not truncated: 0.01f is slightly below 0.01, and truncation would make 9 ms of it
    // rather than 10. The interval is fixed here, so a new smoothFloat changes the timer only
    // after reStartIT().
    const auto interval = std::chrono::milliseconds(std::max(1L, std::lround(double(m_ticker.smoothFloat) * 1000.0)));
    scrollerTimer->setInterval(interval);
    connect(scrollerTimer.get(), &QTimer::timeout, this, &scrollView::moveText);
    scrollerTimer->start();
}

void scrollView::stopIT()
{
    // The timer's absence is what state() reads as Stopped. m_travel is put to rest at 0 along
    // with the ticker, so both agree on the position before rewound is sent.
    m_ticker.pauseMe = 0;
    m_ticker.rewind();
    m_travel.rest(0);
    scrollerTimer.reset();
    emit rewound();
}

void scrollView::playPauseIT()
{
    // The timer keeps firing during a pause and moveText() ignores it, so resuming needs only the
    // flag and the line goes on from its x.
    if (m_ticker.pauseMe == 1) {
        m_ticker.pauseMe = 0;
    } else if (scrollerTimer) {
        m_ticker.pauseMe = 1;
        m_travel.rest(-m_ticker.x);
    } else
        startIT();
}

void scrollView::reStartIT()
{
    m_ticker.pauseMe = 0;
    stopIT();
    startIT();
}

void scrollView::moveText()
{
    if (m_ticker.pauseMe != 0)
        return;
    const double now = steadySeconds();
    const std::optional<double> followed = m_stepSource ? m_stepSource(width(), timedSpeed()) : std::nullopt;
    if (followed) {
        m_ticker.x = *followed;
        // A followed line does not come round again, so the wrap length of the timed scroll must
        // not linger in m_travel.
        m_travel.setWrap(std::nullopt);
        m_travel.step(now, -m_ticker.x);
    } else {
        m_ticker.step(height());
        // The line comes round again after its length, the view's width and a step.
        const double step = height() * 0.8 / double(std::max(1, m_ticker.speedInt));
        // With a line of 1000, a view of 600 and a step of 1.6, x passes -1600 at -1601.6, where
        // frame() sets it back to 0: one round is 1601.6.
        m_travel.setWrap(m_ticker.stringWidth + width() + step);
        // Read steadily from here on, unless the line has gone another way
        // (a restart, a new text, the step changed).
        m_travel.keepSteady(now, -m_ticker.x, timedSpeed(), 2 * step);
    }
    update();
}

void scrollView::moveLineTo(double x)
{
    // x goes no higher than 0, the right edge. While moving, the next tick hands the place to
    // m_travel; otherwise no tick will, so it is set here.
    m_ticker.x = std::min(0.0, x);
    if (state() != State::Moving)
        m_travel.rest(-m_ticker.x);
    update();
}

double scrollView::lineAtReadingPoint(double now) const
{
    // In a view 600 wide, a line that has travelled 1000 starts at -400; the reading point at 200
    // is then 600 into the line, or 1000 less 400.
    return m_travel.at(now) - width() * 2.0 / 3.0;
}

void scrollView::setMirrored(bool horizontally, bool vertically)
{
    m_mirrorH = horizontally;
    m_mirrorV = vertically;
    update();
}

scrollView::State scrollView::state() const
{
    if (!scrollerTimer)
        return State::Stopped;
    return m_ticker.pauseMe ? State::Paused : State::Moving;
}

void scrollView::paintEvent(QPaintEvent *)
{
    const double viewWidth = width();
    // frame() also resets x once the line has passed, so it is called before the early return,
    // even when nothing gets drawn.
    const std::optional<double> left = m_ticker.frame(viewWidth);
    const Mirror mirror{m_mirrorH, m_mirrorV, QSizeF(size())};
    if ((!left || m_text.isEmpty()) && m_overlay.isEmpty())
        return;
    QPainter painter(this);
    if (left && !m_text.isEmpty()) {
        GlyphLine &glyphs = line();
        // The line box rests on the view's bottom edge.
        const QPointF topLeft(*left, height() - glyphs.height() - m_ticker.y);
        glyphs.draw(painter, topLeft, 0.0, viewWidth, m_useColor, mirror);
    }
    drawOverlay(painter, m_overlay, m_useFont, m_useColor, mirror);
}

void scrollView::setOverlay(const QString &text)
{
    m_overlay = text;
    update();
}

void scrollView::mousePressEvent(QMouseEvent *event)
{
    // A click gives the strip the keyboard, for the prompter's keys; a
    // frameless window is not always given it by the window manager.
    window()->activateWindow();
    setFocus(Qt::MouseFocusReason);
    m_press.reset();
    m_dragOffset.reset();
    m_moveHandedOver = false;
    if (event->button() == Qt::LeftButton)
        m_press = Press{event->globalPosition().toPoint(), window()->pos()};
    QWidget::mousePressEvent(event);
}

void scrollView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pointer = event->globalPosition().toPoint();
    if (!(event->buttons() & Qt::LeftButton)) {
        m_press.reset();
        m_dragOffset.reset();
    } else if (m_press
               && (pointer - m_press->pointer).manhattanLength()
                      >= QGuiApplication::styleHints()->startDragDistance()) {
        // A click is not a move: only a press that travels becomes one. A
        // window manager's move taken up at the press goes on after a quick
        // release and snaps the strip to its neighbours' edges.
        const Press press = *std::exchange(m_press, std::nullopt);
        if (m_hints && m_hints->startMove(window(), press.pointer))
            m_moveHandedOver = true;
        else
            m_dragOffset = press.pointer - press.window;
    }
    // Without a window manager that moves windows itself, follow the pointer.
    if (m_dragOffset)
        window()->move(pointer - *m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void scrollView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release that reaches the view came before the window manager took
    // the pointer: its move would start with the button up and follow the
    // pointer until the next click.
    if (std::exchange(m_moveHandedOver, false) && m_hints)
        m_hints->cancelMove(window());
    m_press.reset();
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

void scrollView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_menu) {
        QWidget::contextMenuEvent(event);
        return;
    }
    m_menu->popup(event->globalPos());
    event->accept();
}

TeleprompterWindow *scrollView::teleprompterWindow() const
{
    return qobject_cast<TeleprompterWindow *>(window());
}

// While a file drag hovers, the whole teleprompter window turns azure; its
// own background, whatever the transparency made it, comes back afterwards.
void scrollView::draggingEntered()
{
    if (TeleprompterWindow *floating = teleprompterWindow()) {
        // The colour is saved before the highlight replaces it, or the highlight itself would be
        // restored later.
        orgColor = floating->backgroundColor();
        floating->setBackgroundColor(kDropHighlightColor);
    }
}

void scrollView::draggingExited()
{
    if (TeleprompterWindow *floating = teleprompterWindow())
        floating->setBackgroundColor(orgColor);
}

void scrollView::dragEnterEvent(QDragEnterEvent *event)
{
    draggingEntered();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void scrollView::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void scrollView::dragLeaveEvent(QDragLeaveEvent *event)
{
    draggingExited();
    event->accept();
}

void scrollView::dropEvent(QDropEvent *event)
{
    if (performDragOperation(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool scrollView::performDragOperation(const QMimeData *drop)
{
    TeleprompterWindow *floating = teleprompterWindow();
    bool taken = true;
    if (const std::optional<QByteArray> path = droppedFilePath(drop)) {
        const std::optional<ReadResult> read = readDroppedDocument(*path);
        if (read && *read)
            setText(read->document->toPlainText());
        else if (m_log)
            m_log->line(notTakenLine(*path, tr("teleprompter"), read ? read->error : notADocumentType()));
        taken = !read || *read;
    }
    if (floating)
        floating->setBackgroundColor(orgColor);
    return taken;
}
