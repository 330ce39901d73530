#include "capture/device_return.h"

#include "capture/capture_log.h"

#include <QTimer>

namespace {

// Failures a moment may mend: the device gave no source, no usable picture
// yet, or did not start. Missing elements or inputs stay missing.
bool mayPassLater(const CaptureFailure &failure)
{
    switch (failure.kind) {
    case CaptureFailure::Kind::DeviceUnavailable:
    case CaptureFailure::Kind::CannotBuild:
    case CaptureFailure::Kind::StartFailed:
        return true;
    default:
        return false;
    }
}

} // namespace

DeviceReturn::DeviceReturn(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the quiet it waits for is a
    // promise to the device, not an estimate.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &DeviceReturn::due);
}

void DeviceReturn::await(const CaptureDevice &lost)
{
    m_awaited = Awaited{lost.kind, lost.localizedName, lost.provider};
    m_back.reset();
    m_takes = 0;
    m_timer->stop();
}

void DeviceReturn::forget()
{
    m_awaited.reset();
    m_back.reset();
    m_timer->stop();
}

bool DeviceReturn::isAwaited(const CaptureDevice &device) const
{
    return m_awaited && device.kind == m_awaited->kind && device.localizedName == m_awaited->name
           && device.provider == m_awaited->provider;
}

std::optional<MediaKind> DeviceReturn::awaitedKind() const
{
    return m_awaited ? std::optional(m_awaited->kind) : std::nullopt;
}

void DeviceReturn::deviceAdded(const CaptureDevice &device)
{
    if (isAwaited(device) && !m_back) {
        qCDebug(lcCapture, "%s is back; taken once the devices settle", qUtf8Printable(device.localizedName));
        m_back = device;
        m_takes = 0;
    }
    if (m_back)
        m_timer->start(kSettleMs);
}

void DeviceReturn::deviceRemoved(const CaptureDevice &device)
{
    // The lost device's own report may come after its successor's.
    if (m_back && m_back->isSameDevice(device)) {
        m_back.reset();
        m_timer->stop();
    }
    if (m_back)
        m_timer->start(kSettleMs);
}

void DeviceReturn::took(const std::optional<CaptureFailure> &failure)
{
    if (!failure) {
        forget();
        return;
    }
    if (!m_awaited)
        return;
    if (mayPassLater(*failure) && ++m_takes < kTakes) {
        qCDebug(lcCapture, "%s is tried again in %d ms", qUtf8Printable(m_awaited->name), kRetryMs);
        m_timer->start(kRetryMs);
        return;
    }
    qCWarning(lcCapture, "%s came back but cannot be started: %s", qUtf8Printable(m_awaited->name),
              qUtf8Printable(failure->text));
    m_back.reset();
}
