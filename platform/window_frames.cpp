#include "platform/window_frames.h"

#include "platform/geometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <optional>

namespace {

// After a window is shown its decorations are looked for this often and
// this many times, in case the window manager tells them without moving
// the window (which is what usually brings them to our notice).
constexpr int kDecorationPollMs = 50;
constexpr int kDecorationPolls = 40;

QMargins g_lastReportedDecorations;

bool isFrameless(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return (window->windowFlags() & Qt::FramelessWindowHint) || type == Qt::Popup || type == Qt::ToolTip
           || type == Qt::SplashScreen;
}

// The decorations the window manager has told for this window, if it has.
std::optional<QMargins> reportedDecorations(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    if (!handle || !window->isVisible())
        return std::nullopt;
    const QMargins margins = handle->frameMargins();
    if (margins.isNull())
        return std::nullopt;
    g_lastReportedDecorations = margins;
    return margins;
}

// What the program asked of one window: a frame placed before the window
// manager told its decorations, and the content minimum.
class FramePlacement final : public QObject
{
public:
    static FramePlacement *of(QWidget *window)
    {
        for (QObject *child : window->children()) {
            if (auto *existing = dynamic_cast<FramePlacement *>(child))
                return existing;
        }
        return new FramePlacement(window);
    }

    // Puts the window's outer frame at `outer` (Qt coordinates), taking
    // `decorations` as the window manager's.
    void place(const QRect &outer, const QMargins &decorations)
    {
        const QSize content = outer.size().shrunkBy(decorations).expandedTo(QSize(1, 1));
        // A lower minimum before the resize, a higher one after it: the
        // window never passes through a size of the minimum's making.
        if (m_contentMinimum)
            m_window->setMinimumSize(m_window->minimumSize().boundedTo(*m_contentMinimum).boundedTo(content));
        m_window->move(outer.topLeft());
        m_window->resize(content);
        applyMinimum(content);
        if (reportedDecorations(m_window)) {
            m_pending.reset();
        } else {
            m_pending = Pending{outer, decorations};
            if (m_window->isVisible())
                startPolling();
        }
    }

    void setContentMinimum(const QSize &minimum)
    {
        m_contentMinimum = minimum;
        applyMinimum(m_window->size());
    }

    std::optional<QSize> contentMinimum() const { return m_contentMinimum; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            startPolling();
            [[fallthrough]];
        case QEvent::Move:
        case QEvent::Expose:
            correct();
            break;
        case QEvent::Resize:
            correct();
            // Once the window is as large as the minimum, it holds.
            if (m_contentMinimum)
                applyMinimum(m_window->size());
            break;
        default:
            break;
        }
        return false;
    }

private:
    struct Pending {
        QRect outer;
        QMargins assumed;
    };

    explicit FramePlacement(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        m_poll.setInterval(kDecorationPollMs);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            correct();
            if (!m_pending || ++m_polls >= kDecorationPolls)
                m_poll.stop();
        });
        window->installEventFilter(this);
    }

    void startPolling()
    {
        if (!m_pending)
            return;
        m_polls = 0;
        m_poll.start();
    }

    // The window's own decorations are known: the frame placed with the
    // stand-in ones is placed again, once.
    void correct()
    {
        if (!m_pending)
            return;
        const std::optional<QMargins> real = reportedDecorations(m_window);
        if (!real)
            return;
        const Pending pending = *m_pending;
        m_pending.reset();
        m_poll.stop();
        if (*real != pending.assumed)
            place(pending.outer, *real);
    }

    // The user cannot make the window smaller than the content minimum, nor
    // smaller than a frame the program gave it.
    void applyMinimum(const QSize &content)
    {
        if (!m_contentMinimum)
            return;
        const QSize minimum = m_contentMinimum->boundedTo(content);
        if (m_window->minimumSize() != minimum)
            m_window->setMinimumSize(minimum);
    }

    QWidget *m_window;
    std::optional<Pending> m_pending;
    std::optional<QSize> m_contentMinimum;
    QTimer m_poll;
    int m_polls = 0;
};

void placeOuterFrame(QWidget *window, const QRect &outer)
{
    if (isFrameless(window)) {
        window->move(outer.topLeft());
        window->resize(outer.size());
        return;
    }
    FramePlacement::of(window)->place(outer, windowDecorations(window));
}

} // namespace

QMargins windowDecorations(const QWidget *window)
{
    if (isFrameless(window))
        return {};
    return reportedDecorations(window).value_or(g_lastReportedDecorations);
}

QRectF frameOf(const QWidget *window)
{
    const QRect outer(window->pos(), window->size().grownBy(windowDecorations(window)));
    return Geometry::forPrimaryScreen().toDescribed(outer);
}

void setFrame(QWidget *window, const QRectF &frame)
{
    placeOuterFrame(window, Geometry::forPrimaryScreen().toQt(frame));
}

void setFrameOnScreens(QWidget *window, const QRectF &frame)
{
    const QRect wanted = Geometry::forPrimaryScreen().toQt(frame);
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    // Small enough for what the window holds; a content minimum of the
    // window's own stands back, as for any frame the program sets.
    const QSize content = window->minimumSizeHint().expandedTo(QSize(1, 1));
    const QRect usable = usableFrame(wanted, content.grownBy(windowDecorations(window)), screens,
                                     isFrameless(window) ? Grab::Anywhere : Grab::ByTopEdge);
    placeOuterFrame(window, usable);
}

QSize desktopSize()
{
    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    return desktop.size();
}

void setContentMinimumSize(QWidget *window, const QSize &minimum)
{
    FramePlacement::of(window)->setContentMinimum(minimum);
}
