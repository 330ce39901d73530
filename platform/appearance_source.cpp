/*
 * Tracks the desktop's colour-scheme preference through the settings portal on the session bus.
 * The constructor subscribes to the change signal and then reads the current value with a blocking
 * call; later values arrive through settingChanged(). Both paths decode with schemeFrom() and
 * store into m_colorScheme, and only the signal path emits changed().
 */
#include "platform/appearance_source.h"

#include "platform/desktop_portal.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <optional>

namespace {

const QString &kService = DesktopPortal::service;
const QString &kPath = DesktopPortal::path;
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// A portal that does not answer in this time is taken as absent.
constexpr int kReadTimeoutMs = 1000;

// Read wraps the value in one more variant than ReadOne does.
QVariant unwrapped(QVariant value)
{
    // Peels layer by layer, so a uint wrapped once, twice or not at all gives the same result.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<uint> schemeFrom(const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

} // namespace

PortalAppearance::PortalAppearance(const QDBusConnection &bus, QObject *parent)
    : AppearanceSource(parent)
    , m_bus(bus)
{
    // Without a bus the scheme stays 0, which prefersDark() reports as false.
    if (!m_bus.isConnected())
        return;
    // Subscribing before the read means a change made while the read is under way is still
    // delivered.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    readColorScheme();
}

void PortalAppearance::readColorScheme()
{
    // A timeout has a different error name from a missing method, so it ends the loop without a
    // second wait on Read.
    for (const QString &method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        call << kNamespace << kKey;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, kReadTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            m_colorScheme = schemeFrom(reply.arguments().constFirst()).value_or(0);
            return;
        }
        // Older portals have only Read; anything but a missing method ends the search.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            return;
    }
}

void PortalAppearance::settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    // The subscription covers the portal's other settings too, so they are dropped here.
    if (nameSpace != kNamespace || key != kKey)
        return;
    // A value that does not convert to a number counts as 0, no preference.
    m_colorScheme = schemeFrom(value.variant()).value_or(0);
    emit changed();
}
