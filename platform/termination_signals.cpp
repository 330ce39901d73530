/*
 * Carries a signal from its handler to the Qt event loop through a socket pair. onSignal writes
 * the number as one byte to g_pipe[1], the notifier sees g_pipe[0] become readable, and readPipe
 * emits received. The pair is one per process, so two instances must not overlap.
 */
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Only async-signal-safe calls here; the main thread reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    // Installed only once the pair exists, so the handler has a descriptor to write to.
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals)
        sigaction(signalNumber, &action, nullptr);

    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &m_pipeBefore);
}

TerminationSignals::~TerminationSignals()
{
    // The handlers go before the descriptors are closed, or a late signal could write to a closed
    // or reused number.
    for (const int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
    sigaction(SIGPIPE, &m_pipeBefore, nullptr);
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    // One signal per activation; the notifier fires again while more bytes wait.
    if (::read(g_pipe[0], &byte, 1) == 1)
        emit received(byte);
}
