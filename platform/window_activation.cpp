#include "platform/window_activation.h"

#include "platform/startup_notification.h"
#include "platform/x11_requests.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <utility>

namespace WindowActivation {

namespace {

constexpr uint32_t kSourceApplication = 1;
const QByteArray kTimeMark = "_TIME";

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QByteArray entry(const QVariantMap &platformData, const char *key)
{
    return platformData.value(QLatin1String(key)).toByteArray();
}

// The X server's time now: the time of a property change on a window of a
// connection of its own, as the application's connection hands every event
// to Qt. The display is the one Qt took from the environment.
std::optional<quint32> serverTimeNow()
{
    if (!X11::connection())
        return std::nullopt;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    std::optional<quint32> time;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, X11::rootOf(connection), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(connection);
        while (!time) {
            xcb_generic_event_t *event = xcb_wait_for_event(connection);
            if (!event)
                break; // the connection broke
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                time = reinterpret_cast<const xcb_property_notify_event_t *>(event)->time;
            std::free(event);
        }
    }
    xcb_disconnect(connection);
    return time;
}

bool windowManagerSupports(xcb_connection_t *connection, xcb_atom_t atom)
{
    const xcb_window_t root = X11::rootOf(connection);
    const std::vector<uint32_t> supported =
        X11::cardinals(connection, root, X11::atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::ranges::find(supported, atom) != supported.end();
}

// Where the window manager reads a window's user time: on the window Qt
// keeps for it (_NET_WM_USER_TIME_WINDOW), else on the window itself.
xcb_window_t userTimeWindowOf(xcb_connection_t *connection, xcb_window_t window)
{
    const std::vector<uint32_t> holder =
        X11::cardinals(connection, window, X11::atom(connection, "_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW);
    return holder.size() == 1 && holder.front() != XCB_NONE ? holder.front() : window;
}

// Asks for the windows to be activated one after the other, each once the
// one before is active: a window manager that gets the requests at once
// can still be handing the focus to one window when the next request comes,
// and end up with an earlier one in front; a Wayland compositor takes the
// launcher's token once, and the later windows are asked for with a token
// of the program's window that is active by then. One that is not
// activated within kStepTimeout is left, and the next one asked for.
class ActivationChain final : public QObject
{
public:
    using Request = std::function<void(QWindow *)>;

    ActivationChain(const QList<QWindow *> &backToFront, Request request)
        : m_request(std::move(request))
    {
        for (QWindow *window : backToFront)
            m_windows.append(window);
        // A request of the same kind for the windows replaces the one under way.
        delete s_running;
        s_running = this;
        m_step.setSingleShot(true);
        m_step.setInterval(kStepTimeout);
        connect(&m_step, &QTimer::timeout, this, &ActivationChain::next);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
            if (focus && focus == m_waitingFor)
                next();
        });
        next();
    }

private:
    static constexpr std::chrono::milliseconds kStepTimeout{500};

    void next()
    {
        m_step.stop();
        QWindow *window = nullptr;
        while (!window && !m_windows.isEmpty())
            window = m_windows.takeFirst();
        if (!window) {
            deleteLater();
            return;
        }
        m_waitingFor = window;
        m_request(window);
        m_step.start();
    }

    ~ActivationChain() override
    {
        if (s_running == this)
            s_running = nullptr;
    }

    static inline ActivationChain *s_running = nullptr;
    Request m_request;
    QList<QPointer<QWindow>> m_windows;
    QPointer<QWindow> m_waitingFor;
    QTimer m_step;
};

// The user time first: a window that is being shown now is judged by it
// when the window manager takes it on, and the requests reach the X server
// in the order they were made.
void setUserTimes(xcb_connection_t *connection, const QList<QWindow *> &windows, quint32 time)
{
    const xcb_atom_t userTime = X11::atom(connection, "_NET_WM_USER_TIME");
    for (QWindow *window : windows) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                            userTimeWindowOf(connection, xcb_window_t(window->winId())), userTime, XCB_ATOM_CARDINAL,
                            32, 1, &time);
    }
    xcb_flush(connection);
}

// The request names the program's window that is active, so that a window
// manager sees the program hand the focus among its own.
void askToActivate(xcb_connection_t *connection, QWindow *window, quint32 time)
{
    const QWindow *focus = QGuiApplication::focusWindow();
    X11::askWindowManager(
        connection, xcb_window_t(window->winId()), X11::atom(connection, "_NET_ACTIVE_WINDOW"),
        {kSourceApplication, time, focus ? xcb_window_t(focus->winId()) : xcb_window_t(XCB_NONE), 0, 0});
    xcb_flush(connection);
}

// Without a permit (or a window manager that takes activation requests) the
// window manager decides whether the program's raise and request stand.
void raiseAndActivate(const QList<QWindow *> &backToFront)
{
    for (QWindow *window : backToFront)
        window->raise();
    backToFront.last()->requestActivate();
}

} // namespace

Permit fromPlatformData(const QVariantMap &platformData)
{
    Permit permit{entry(platformData, StartupNotification::kPlatformDataKey), entry(platformData, kTokenKey), false};
    // A caller that hands over neither (a script, a launcher that sends no
    // platform data) asks as it calls, as the program's own menus do.
    permit.askedNow = permit.startupId.isEmpty() && permit.token.isEmpty();
    return permit;
}

QByteArray launchToken()
{
    return qgetenv("XDG_ACTIVATION_TOKEN");
}

QVariantMap launchPlatformData(const QByteArray &startupId, const QByteArray &token)
{
    QByteArray id = startupId;
    if (id.isEmpty() && !onWayland()) {
        if (const std::optional<quint32> now = serverTimeNow())
            id = kTimeMark + QByteArray::number(*now);
    }
    QVariantMap platformData;
    if (!id.isEmpty())
        platformData.insert(QLatin1String(StartupNotification::kPlatformDataKey), QString::fromUtf8(id));
    if (!token.isEmpty())
        platformData.insert(QLatin1String(kTokenKey), QString::fromUtf8(token));
    return platformData;
}

std::optional<quint32> timeOf(const QByteArray &startupId)
{
    const qsizetype mark = startupId.lastIndexOf(kTimeMark);
    if (mark < 0)
        return std::nullopt;
    const QByteArray digits = startupId.mid(mark + kTimeMark.size());
    if (digits.isEmpty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const quint32 time = digits.toUInt(&ok);
    return ok ? std::optional<quint32>(time) : std::nullopt;
}

bool isLauncherId(const QByteArray &startupId)
{
    return !startupId.isEmpty() && !startupId.startsWith(kTimeMark);
}

void bringForward(const QList<QWindow *> &backToFront, const Permit &permit)
{
    if (backToFront.isEmpty())
        return;
    if (onWayland()) {
        // Qt hands the token to the compositor with the next activation
        // (XDG_ACTIVATION_TOKEN), and asks the compositor for a token of
        // its own active window for the ones after. A launcher's startup
        // id is a token where the compositor runs the launch feedback too.
        const QByteArray token = !permit.token.isEmpty()          ? permit.token
                                 : isLauncherId(permit.startupId) ? permit.startupId
                                                                  : QByteArray();
        if (token.isEmpty() && !permit.askedNow) {
            raiseAndActivate(backToFront);
            return;
        }
        if (!token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token);
        new ActivationChain(backToFront, [](QWindow *window) { window->requestActivate(); });
        return;
    }
    xcb_connection_t *connection = X11::connection();
    std::optional<quint32> time = permit.askedNow ? serverTimeNow() : timeOf(permit.startupId);
    if (!time)
        time = timeOf(permit.token);
    if (!connection || !time || !windowManagerSupports(connection, X11::atom(connection, "_NET_ACTIVE_WINDOW"))) {
        raiseAndActivate(backToFront);
        return;
    }
    setUserTimes(connection, backToFront, *time);
    new ActivationChain(backToFront,
                        [connection, time = *time](QWindow *window) { askToActivate(connection, window, time); });
}

} // namespace WindowActivation
