// The per-user preferences store: typed values over an INI file.
//
// An absent key reads 0, 0.0 or nothing; so does a value of the wrong kind
// or one that a damaged file left unreadable. No defaults are registered.
#pragma once

#include "app/settings_keys.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class Preferences
{
public:
    // The store of the user running the program ($XDG_CONFIG_HOME/vellicue/vellicue-pro.conf).
    static QString standardFilePath();

    explicit Preferences(const QString &filePath);
    // A store of this run alone, standing for the file at filePath, which
    // it neither reads nor writes: its values live until it goes.
    static std::unique_ptr<Preferences> forThisRunOnly(const QString &filePath);
    ~Preferences();

    // The file the store stands for (where its neighbours are kept).
    QString filePath() const;
    // Whether the file, when it was opened, did not read as settings: what
    // could be read of it is in the store.
    bool readWithErrors() const;

    qint64 integerForKey(SettingKey key) const;
    float floatForKey(SettingKey key) const;
    // The stored number as it stands, infinities included; nothing when the
    // key is absent or holds no number (NaN counts as none).
    std::optional<double> numberForKey(SettingKey key) const;
    std::optional<QString> stringForKey(SettingKey key) const;
    QByteArray dataForKey(SettingKey key) const; // empty means absent
    bool contains(SettingKey key) const;

    void setInteger(SettingKey key, qint64 value);
    void setFloat(SettingKey key, float value);
    void setString(SettingKey key, const QString &value);
    void setData(SettingKey key, const QByteArray &value);
    void remove(SettingKey key);

    // Flushes to permanent storage.
    void synchronize();

private:
    Preferences(const QString &filePath, std::unique_ptr<QTemporaryDir> privateFolder);

    QString m_filePath;
    std::unique_ptr<QTemporaryDir> m_privateFolder; // holds the file of a store of this run alone
    std::unique_ptr<QSettings> m_settings;
};

// Text forms of the numeric kinds, exact for every 64-bit integer and
// every 32-bit float (shortest form that reads back to the same float).
QString integerText(qint64 value);
QString floatText(float value);
std::optional<qint64> parseInteger(const QString &text);
std::optional<float> parseFloat(const QString &text);
// Any decimal number, infinities included (one too large for a double reads
// as an infinity); nothing for NaN.
std::optional<double> parseNumber(const QString &text);
