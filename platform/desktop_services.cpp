#include "platform/desktop_services.h"

#include "platform/folder_chooser.h"
#include "platform/x11_requests.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <syslog.h>

void BeepSound::beep()
{
    QApplication::beep();
}

SyslogLog::SyslogLog()
{
    openlog("vellicue-pro", LOG_PID, LOG_USER);
}

SyslogLog::~SyslogLog()
{
    closelog();
}

void SyslogLog::line(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    syslog(LOG_NOTICE, "%s", bytes.constData());
    std::fprintf(stderr, "vellicue-pro: %s\n", bytes.constData());
}

bool DesktopUrlOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

std::optional<QString> QtFileDialogs::chooseFolder(QWidget *parent, const QString &title, const QString &prompt,
                                                   const QString &startFolder)
{
    FolderChooser dialog(parent, title, prompt, startFolder);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtFileDialogs::saveMovie(QWidget *parent, const QString &suggestedPath)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QObject::tr("QuickTime movie (*.mov)"));
    dialog.setDefaultSuffix(QStringLiteral("mov"));
    dialog.selectFile(suggestedPath);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void EventLoopRunLoop::runFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

void EventLoopTermination::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    // Not QCoreApplication::quit: that asks every window to close first, and
    // an open message box without an escape button refuses, which cancels
    // the quit. Queued, so that whatever asked (a menu, an alert's answer,
    // another launch) finishes before the loops end.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

namespace {

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr uint32_t kNetWmStateRemove = 0;
constexpr uint32_t kNetWmStateAdd = 1;
constexpr uint32_t kSourceApplication = 1;
constexpr uint32_t kMoveResizeMove = 8;
constexpr uint32_t kMoveResizeCancel = 11;

// Whether the X server has the window mapped. A shown window is not yet
// mapped while the window manager has still to answer its map request.
bool isMapped(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    free(attributes);
    return mapped;
}

// The hints below go on the property while the window is unmapped (the
// window manager reads it when it maps the window), and by a client message
// to the root while it is shown. Once the window is mapped the property is
// the window manager's: it says what the window manager made of the request,
// which is what isFloating reads, so the program does not write it then.

// Sets or clears one _NET_WM_STATE atom (Qt keeps atoms it does not manage).
void setNetWmState(QWidget *widget, const char *stateName, bool on)
{
    xcb_connection_t *connection = X11::connection();
    if (!connection)
        return;
    const auto window = xcb_window_t(widget->winId());
    const xcb_atom_t netWmState = X11::atom(connection, "_NET_WM_STATE");
    const xcb_atom_t state = X11::atom(connection, stateName);

    if (!isMapped(connection, window)) {
        std::vector<xcb_atom_t> atoms = X11::cardinals(connection, window, netWmState, XCB_ATOM_ATOM);
        std::erase(atoms, state);
        if (on)
            atoms.push_back(state);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32,
                            uint32_t(atoms.size()), atoms.data());
    }
    if (widget->isVisible())
        X11::askWindowManager(connection, window, netWmState,
                              {on ? kNetWmStateAdd : kNetWmStateRemove, state, 0, kSourceApplication, 0});
    xcb_flush(connection);
}

void setOnAllDesktops(QWidget *widget)
{
    xcb_connection_t *connection = X11::connection();
    if (!connection)
        return;
    const auto window = xcb_window_t(widget->winId());
    const xcb_atom_t desktop = X11::atom(connection, "_NET_WM_DESKTOP");
    const uint32_t all = kAllDesktops;
    if (!isMapped(connection, window))
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
    if (widget->isVisible())
        X11::askWindowManager(connection, window, desktop, {kAllDesktops, kSourceApplication, 0, 0, 0});
    xcb_flush(connection);
}

// Whether the window manager shows the window on every desktop and above
// the others. Openbox keeps a sticky window as "on every desktop" rather
// than listing _NET_WM_STATE_STICKY, so the desktop is what tells.
bool isFloating(xcb_connection_t *connection, xcb_window_t window)
{
    const std::vector<uint32_t> desktop =
        X11::cardinals(connection, window, X11::atom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
    const std::vector<uint32_t> states =
        X11::cardinals(connection, window, X11::atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM);
    return desktop == std::vector<uint32_t>{kAllDesktops}
           && std::ranges::find(states, X11::atom(connection, "_NET_WM_STATE_ABOVE")) != states.end();
}

// Window managers drop _NET_WM_STATE and _NET_WM_DESKTOP when a window is
// withdrawn, so the hints are laid on again every time the window is shown:
// on the properties before it is mapped, once more when it is first exposed,
// and whenever the window manager rewrites them in the first seconds after
// the show without them. A hide and a show in quick succession can reach the
// window manager as "manage it again" after both were laid on, and it then
// places the window on the current desktop only.
class ReapplyOnShow final : public QObject, public QAbstractNativeEventFilter
{
public:
    ReapplyOnShow(QWidget *widget, std::function<void(QWidget *)> apply)
        : QObject(widget)
        , m_widget(widget)
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
        watchWindow();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~ReapplyOnShow() override
    {
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Show) {
            watchWindow();
            m_apply(m_widget);
            m_awaitingExposure = true;
            m_settling.setRemainingTime(kSettleTime);
            m_reapplies = 0;
        } else if (watched == m_widget->windowHandle() && event->type() == QEvent::Expose && m_awaitingExposure
                   && m_widget->windowHandle()->isExposed()) {
            m_awaitingExposure = false;
            m_apply(m_widget);
        }
        return false;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || m_settling.hasExpired() || m_reapplies >= kMaxReapplies
            || !m_widget->isVisible() || !m_widget->testAttribute(Qt::WA_WState_Created))
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = static_cast<const xcb_property_notify_event_t *>(message);
        if (notify->window != xcb_window_t(m_widget->winId()))
            return false;
        xcb_connection_t *connection = X11::connection();
        if (notify->atom != X11::atom(connection, "_NET_WM_DESKTOP")
            && notify->atom != X11::atom(connection, "_NET_WM_STATE"))
            return false;
        // Laid on again from the event loop, not from inside the event
        // dispatch; a window manager that refuses gets a few tries only.
        if (!m_reapplyQueued && !isFloating(connection, notify->window)) {
            m_reapplyQueued = true;
            ++m_reapplies;
            QTimer::singleShot(0, this, [this] {
                m_reapplyQueued = false;
                if (m_widget->isVisible())
                    m_apply(m_widget);
            });
        }
        return false;
    }

private:
    static constexpr std::chrono::milliseconds kSettleTime{3000};
    static constexpr int kMaxReapplies = 8;

    void watchWindow()
    {
        if (QWindow *window = m_widget->windowHandle(); window && window != m_watchedWindow) {
            window->installEventFilter(this);
            m_watchedWindow = window;
        }
    }

    QWidget *m_widget;
    QPointer<QWindow> m_watchedWindow;
    std::function<void(QWidget *)> m_apply;
    bool m_awaitingExposure = false;
    QDeadlineTimer m_settling;
    int m_reapplies = 0;
    bool m_reapplyQueued = false;
};

void applyFloating(QWidget *widget)
{
    setOnAllDesktops(widget);
    setNetWmState(widget, "_NET_WM_STATE_STICKY", true);
    setNetWmState(widget, "_NET_WM_STATE_ABOVE", true);
}

} // namespace

void X11WindowHints::floatOnAllDesktops(QWidget *window)
{
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!X11::connection())
        return;
    // Not findChild: without a meta-object of its own, any child would match.
    const QObjectList children = window->children();
    if (std::none_of(children.begin(), children.end(),
                     [](QObject *child) { return dynamic_cast<ReapplyOnShow *>(child) != nullptr; }))
        new ReapplyOnShow(window, applyFloating);
    applyFloating(window);
}

void X11WindowHints::setSkipTaskbar(QWidget *window, bool skip)
{
    if (!X11::connection())
        return;
    setNetWmState(window, "_NET_WM_STATE_SKIP_TASKBAR", skip);
    setNetWmState(window, "_NET_WM_STATE_SKIP_PAGER", skip);
}

// Qt's own system move starts from where the pointer is now; a move begun
// once the pointer has travelled would leave the window that far behind it.
bool X11WindowHints::startMove(QWidget *window, QPoint pressedAt)
{
    QWindow *handle = window->windowHandle();
    if (!handle || !handle->screen())
        return false;
    xcb_connection_t *connection = X11::connection();
    if (!connection)
        return handle->startSystemMove();
    const xcb_atom_t moveResize = X11::atom(connection, "_NET_WM_MOVERESIZE");
    const std::vector<uint32_t> supported =
        X11::cardinals(connection, X11::rootOf(connection), X11::atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (std::ranges::find(supported, moveResize) == supported.end())
        return false;
    // A hand quicker than the program has let go already: a move begun now
    // would follow the pointer with the button up, until the next click.
    xcb_query_pointer_reply_t *pointer =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, X11::rootOf(connection)), nullptr);
    const bool held = pointer && (pointer->mask & XCB_BUTTON_MASK_1);
    free(pointer);
    if (!held)
        return false;
    // The window system counts in device pixels; a screen keeps its origin
    // in Qt's scaled coordinates.
    const QPoint origin = handle->screen()->geometry().topLeft();
    const QPoint at = origin + (QPointF(pressedAt - origin) * handle->screen()->devicePixelRatio()).toPoint();
    // The press's own hold on the pointer goes, so the window manager can take it.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    X11::askWindowManager(
        connection, xcb_window_t(window->winId()), moveResize,
        {uint32_t(at.x()), uint32_t(at.y()), kMoveResizeMove, XCB_BUTTON_INDEX_1, kSourceApplication});
    xcb_flush(connection);
    return true;
}

void X11WindowHints::cancelMove(QWidget *window)
{
    xcb_connection_t *connection = X11::connection();
    if (!connection)
        return;
    X11::askWindowManager(connection, xcb_window_t(window->winId()), X11::atom(connection, "_NET_WM_MOVERESIZE"),
                          {0, 0, kMoveResizeCancel, 0, kSourceApplication});
    xcb_flush(connection);
}
