// Whether the desktop prefers a dark appearance, and word when that changes.
//
// On Linux desktops the XDG desktop portal keeps the preference:
// org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance",
// key "color-scheme" (0 no preference, 1 prefer dark, 2 prefer light), with
// its SettingChanged signal. Only "prefer dark" counts as dark; no portal or
// no session bus counts as light.
#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

class AppearanceSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool prefersDark() const = 0;

signals:
    void changed();
};

class PortalAppearance final : public AppearanceSource
{
    Q_OBJECT

public:
    explicit PortalAppearance(const QDBusConnection &bus, QObject *parent = nullptr);

    bool prefersDark() const override { return m_colorScheme == kPreferDark; }
    uint colorScheme() const { return m_colorScheme; }

private slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    static constexpr uint kPreferDark = 1;

    void readColorScheme();

    QDBusConnection m_bus;
    uint m_colorScheme = 0;
};
