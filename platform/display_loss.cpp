#include "platform/display_loss.h"

#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <xcb/xcb.h>

namespace {

// One listener at a time; set on the main thread while it lives.
std::atomic<xcb_connection_t *> g_connection{nullptr};
Qt::HANDLE g_mainThread = nullptr;
QtMessageHandler g_next = nullptr;
std::function<void()> g_steps;
bool g_ran = false; // main thread

void hear(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_next(type, context, message); // the log keeps why the program ends
    xcb_connection_t *connection = g_connection.load();
    if (!connection || type == QtDebugMsg || type == QtInfoMsg || QThread::currentThreadId() != g_mainThread)
        return;
    // The steps' own warnings come back here: they run once.
    if (g_ran || xcb_connection_has_error(connection) == 0)
        return;
    g_ran = true;
    g_steps();
}

} // namespace

DisplayLoss::DisplayLoss(std::function<void()> lastSteps)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || g_connection.load())
        return;
    g_steps = std::move(lastSteps);
    g_ran = false;
    g_mainThread = QThread::currentThreadId();
    g_connection.store(x11->connection());
    g_next = qInstallMessageHandler(hear);
    m_listening = true;
}

DisplayLoss::~DisplayLoss()
{
    if (!m_listening)
        return;
    qInstallMessageHandler(g_next);
    g_connection.store(nullptr);
    g_steps = {};
}
