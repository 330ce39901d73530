#include "app/settings_keys.h"

const SettingEntry &settingEntry(SettingKey key)
{
    for (const SettingEntry &entry : kSettings) {
        if (entry.key == key)
            return entry;
    }
    Q_UNREACHABLE();
}

QString settingName(SettingKey key)
{
    return QString::fromLatin1(settingEntry(key).name);
}
