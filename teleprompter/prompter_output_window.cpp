/*
 * Paints the script in a loop that drives itself: a paint draws the frame for a planned moment,
 * compares its position with the last one, and starts a single-shot timer that asks for the next
 * paint. The planned moments lie on a grid of refreshes counted from a fixed origin, so timer
 * delays do not add up. Changes of text, font, size or screen only mark the layout stale, and the
 * next drawn frame rebuilds it. Mirrors, overlay and what is followed need no more than a repaint.
 */
#include "teleprompter/prompter_output_window.h"

#include "teleprompter/mirror.h"
#include "teleprompter/paced_track.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

PrompterOutputWindow::PrompterOutputWindow(QWindow *parent)
    : QRasterWindow(parent)
{
    setFlag(Qt::FramelessWindowHint);
    setTitle(tr("Prompter Output"));
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        // While the window is hidden the loop ends here, and exposeEvent starts it again.
        if (isExposed())
            update();
    });
    m_clockOrigin = steadySeconds();
    m_nextFrame = m_clockOrigin;
    if (screen())
        setRefreshRate(screen()->refreshRate());
    connect(this, &QWindow::screenChanged, this, [this](QScreen *now) {
        if (now)
            setRefreshRate(now->refreshRate());
        m_stale = true;
    });
}

PrompterOutputWindow::~PrompterOutputWindow() = default;

void PrompterOutputWindow::setScript(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_stale = true;
    update();
}

void PrompterOutputWindow::setStyle(const QFont &font, const QColor &color)
{
    m_font = font;
    m_color = color;
    m_stale = true;
    update();
}

void PrompterOutputWindow::setFollows(Follows follows)
{
    m_follows = follows;
    update();
}

void PrompterOutputWindow::setMirrored(bool horizontally, bool vertically)
{
    m_mirrorH = horizontally;
    m_mirrorV = vertically;
    update();
}

void PrompterOutputWindow::setOverlay(const QString &text)
{
    m_overlay = text;
    update();
}

void PrompterOutputWindow::setRefreshRate(double hertz)
{
    // A rate of zero or less counts as 60 Hz. The limits keep a frame between about 2 ms and 100
    // ms, so the divisions by it stay sound.
    m_frameSeconds = 1.0 / std::clamp(hertz > 0 ? hertz : 60.0, 10.0, 480.0);
}

double PrompterOutputWindow::frameMoment(double now) const
{
    // Rounds to whole refreshes from the origin. At 60 Hz, 40 ms after it is 2.4 refreshes, which
    // gives the second one, at 33.3 ms.
    const double frames = std::round((now - m_clockOrigin) / m_frameSeconds);
    return m_clockOrigin + frames * m_frameSeconds;
}

void PrompterOutputWindow::scheduleFrame(bool moving)
{
    const double now = steadySeconds();
    if (moving) {
        // The refresh after the one just drawn, unless that one is already
        // more than half a refresh past: then the next one to come.
        m_nextFrame += m_frameSeconds;
        if (m_nextFrame < now - m_frameSeconds / 2)
            m_nextFrame = frameMoment(now) + m_frameSeconds;
    } else {
        // The rest is rounded up to whole refreshes to stay on the grid: at 75 Hz, 0.1 s is 7.5
        // refreshes, so 8 are waited, about 107 ms.
        m_nextFrame = frameMoment(now) + std::ceil(kRestSeconds / m_frameSeconds) * m_frameSeconds;
    }
    // Rounded down to wake slightly early rather than late; a moment already past gives 0.
    m_frameTimer.start(std::max(0, int(std::floor((m_nextFrame - now) * 1000.0))));
}

void PrompterOutputWindow::rebuild()
{
    m_stale = false;
    QFont roll = m_font;
    // A window 1080 high gives 1080 / 9 / 1.3, so 92 pixels. The floor of 8 keeps the font valid
    // while the window has little or no height.
    roll.setPixelSize(std::max(8, int(std::lround(height() / kRollLinesPerScreen / 1.3))));
    m_page.build(m_text, roll, m_color, Qt::black, width(), height());
    QFont line = m_font;
    m_linePixels = std::max(8.0, std::round(height() * kLineHeightShare));
    line.setPixelSize(int(m_linePixels));
    QString oneLine = m_text;
    // Line breaks become spaces, one for one, so the script runs on as a single line.
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_line.build(oneLine, line);
}

void PrompterOutputWindow::paintEvent(QPaintEvent *)
{
    // The refresh this frame was meant for, when it comes about on time;
    // otherwise (an expose, a change) the refresh nearest now.
    const double now = steadySeconds();
    const double moment = std::abs(now - m_nextFrame) < m_frameSeconds ? m_nextFrame : frameMoment(now);
    m_nextFrame = moment;
    QPainter painter(this);
    const double position = drawFrame(painter, moment);
    if (m_watcher)
        m_watcher(position);
    // While nothing moves, a few frames a second are enough to notice it starting.
    const bool moving = position != m_lastPosition;
    m_lastPosition = position;
    scheduleFrame(moving);
    // Comes after the timer is started, so the rendering uses the idle time before the next frame
    // instead of pushing that frame back.
    prepareNextFrames();
}

void PrompterOutputWindow::prepareNextFrames()
{
    // A stale page is about to be laid out anew, so bands made from it would be thrown away.
    if (m_follows == Follows::Roll && !m_stale)
        m_page.prepare(m_drawnTop, height(), devicePixelRatio(), Mirror{m_mirrorH, m_mirrorV, QSizeF(size())});
}

double PrompterOutputWindow::drawFrame(QPainter &painter, double moment)
{
    if (m_stale)
        rebuild();
    const Mirror mirror{m_mirrorH, m_mirrorV, QSizeF(size())};

    if (m_follows == Follows::Roll) {
        const double fraction = m_source.rollFraction ? std::clamp(m_source.rollFraction(moment), 0.0, 1.0) : 0.0;
        // Fraction 1 puts the page's end at the window's bottom edge. With a page of 5000 and a
        // window of 1080, 0.5 gives 1960.
        const double top = fraction * std::max(0.0, m_page.height() - height());
        // The page is opaque black where it reaches; the rest is filled.
        const double reached = m_page.draw(painter, top, height(), mirror);
        m_drawnTop = top;
        if (reached < height())
            painter.fillRect(QRectF(mirror.topLeftOf(QRectF(0, reached, width(), height() - reached)),
                                    QSizeF(width(), height() - reached)),
                             Qt::black);
        drawOverlay(painter, m_overlay, m_font, m_color, mirror);
        return top;
    }
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
    const double along = m_source.lineAtReadingPoint ? m_source.lineAtReadingPoint(moment) : 0.0;
    const double pixels = m_source.linePixels ? m_source.linePixels() : 0.0;
    // Turns the source's pixels into this window's. If the line is 324 pixels here and 36 there,
    // the scale is 9, and a point at 100 lies 900 along. In a width of 1920 the left edge is then
    // 640 - 900 = -260, which holds that point a third of the way across.
    const double scale = pixels > 0 ? m_linePixels / pixels : 1.0;
    const double left = width() / 3.0 - along * scale;
    const double top = (height() - m_line.height()) / 2.0;
    m_line.draw(painter, QPointF(left, top), 0.0, width(), m_color, mirror);
    drawOverlay(painter, m_overlay, m_font, m_color, mirror);
    return left;
}

void PrompterOutputWindow::resizeEvent(QResizeEvent *event)
{
    m_stale = true;
    QRasterWindow::resizeEvent(event);
}

void PrompterOutputWindow::exposeEvent(QExposeEvent *event)
{
    QRasterWindow::exposeEvent(event);
    if (isExposed())
        update();
    else
        m_frameTimer.stop();
}

void PrompterOutputWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton && m_menu) {
        m_menu->popup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QRasterWindow::mousePressEvent(event);
}

void PrompterOutputWindow::keyPressEvent(QKeyEvent *event)
{
    // A directly connected receiver can accept the event here; if it does not, the window's
    // default handling follows.
    emit keyPressed(event);
    if (!event->isAccepted())
        QRasterWindow::keyPressEvent(event);
}

bool PrompterOutputWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Close)
        emit closed();
    return QRasterWindow::event(event);
}
