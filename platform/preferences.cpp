#include "platform/preferences.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Plain numbers and strings are stored as text, so the file stays readable
// and a float keeps its exact value; data goes in as a byte array.
QVariant rawValue(const QSettings &settings, SettingKey key)
{
    return settings.value(settingName(key));
}

// A missing key gives an invalid variant and fails this test. So does an unquoted value with
// commas in the file, which QSettings reads as a string list.
bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

} // namespace

QString integerText(qint64 value)
{
    return QString::number(value);
}

QString floatText(float value)
{
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back to the same float,
    // such as 0.1 for 0.1f. It adds no terminator, so the length comes from the returned pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

std::optional<qint64> parseInteger(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    qint64 value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    // The whole text must be used up: "12.7" stops at the point and goes on to the float reading,
    // which gives 12, and "1e3" gives 1000 the same way.
    if (result.ec == std::errc() && result.ptr == bytes.constData() + bytes.size() && !bytes.isEmpty())
        return value;
    // A number with a fraction is read truncated toward zero, as a float
    // value read as an integer is.
    const std::optional<float> real = parseFloat(text);
    // The limit lies just below 2^63, about 9.22e18, beyond which the conversion to qint64 would
    // be undefined.
    if (real && std::isfinite(*real) && std::fabs(double(*real)) < 9.2e18)
        return qint64(std::trunc(double(*real)));
    return std::nullopt;
}

std::optional<float> parseFloat(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    float value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    // from_chars accepts "inf" and "nan", so finiteness is tested separately.
    if (result.ec == std::errc() && result.ptr == bytes.constData() + bytes.size() && !bytes.isEmpty()
        && std::isfinite(value))
        return value;
    return std::nullopt;
}

std::optional<double> parseNumber(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    double value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    // Trailing characters are ruled out before the error code is looked at, since an out-of-range
    // number still moves the pointer past its digits. Thus "1e400" goes on to become infinity,
    // while "1e400x" is rejected.
    if (bytes.isEmpty() || result.ptr != bytes.constData() + bytes.size())
        return std::nullopt;
    // from_chars leaves the value alone when it is out of a double's range;
    // Qt's reading of the same text gives the infinity or the zero.
    if (result.ec == std::errc::result_out_of_range)
        value = QLocale::c().toDouble(QString::fromLatin1(bytes));
    else if (result.ec != std::errc())
        return std::nullopt;
    if (std::isnan(value))
        return std::nullopt;
    return value;
}

QString Preferences::standardFilePath()
{
    // The generic location includes no application folder, so the relative path below supplies it.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("vellicue/vellicue-pro.conf"));
}

Preferences::Preferences(const QString &filePath)
    : Preferences(filePath, nullptr)
{ }

Preferences::Preferences(const QString &filePath, std::unique_ptr<QTemporaryDir> privateFolder)
    : m_filePath(filePath)
    , m_privateFolder(std::move(privateFolder))
    , m_settings(std::make_unique<QSettings>(
          m_privateFolder ? m_privateFolder->filePath(QStringLiteral("this-run.conf")) : filePath,
          QSettings::IniFormat))
{ }

std::unique_ptr<Preferences> Preferences::forThisRunOnly(const QString &filePath)
{
    // A file of the store's own in a private folder that goes with it: the
    // store works as any other, and no other file is touched. Where no such
    // folder can be made, the file name is empty, and the values stay in
    // memory alone.
    return std::unique_ptr<Preferences>(new Preferences(filePath, std::make_unique<QTemporaryDir>()));
}

Preferences::~Preferences() = default;

QString Preferences::filePath() const
{
    return m_filePath;
}

bool Preferences::readWithErrors() const
{
    // The file's sections are parsed as they are first used; every key
    // listed, every one is.
    m_settings->allKeys();
    return m_settings->status() == QSettings::FormatError;
}

// A stored 0 and an absent key look alike here; contains() tells them apart.
qint64 Preferences::integerForKey(SettingKey key) const
{
    const QVariant value = rawValue(*m_settings, key);
    if (!isText(value))
        return 0;
    return parseInteger(value.toString()).value_or(0);
}

float Preferences::floatForKey(SettingKey key) const
{
    const QVariant value = rawValue(*m_settings, key);
    if (!isText(value))
        return 0.0f;
    return parseFloat(value.toString()).value_or(0.0f);
}

std::optional<double> Preferences::numberForKey(SettingKey key) const
{
    const QVariant value = rawValue(*m_settings, key);
    if (!isText(value))
        return std::nullopt;
    return parseNumber(value.toString());
}

std::optional<QString> Preferences::stringForKey(SettingKey key) const
{
    const QVariant value = rawValue(*m_settings, key);
    if (!isText(value))
        return std::nullopt;
    return value.toString();
}

QByteArray Preferences::dataForKey(SettingKey key) const
{
    const QVariant value = rawValue(*m_settings, key);
    // A text value is not converted to bytes; only what was stored as a byte array is returned.
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    return value.toByteArray();
}

bool Preferences::contains(SettingKey key) const
{
    return m_settings->contains(settingName(key));
}

void Preferences::setInteger(SettingKey key, qint64 value)
{
    // Storing the number itself would make the getters see a non-text variant, and return 0, until
    // the file was read again.
    m_settings->setValue(settingName(key), integerText(value));
}

void Preferences::setFloat(SettingKey key, float value)
{
    m_settings->setValue(settingName(key), floatText(value));
}

void Preferences::setString(SettingKey key, const QString &value)
{
    m_settings->setValue(settingName(key), value);
}

void Preferences::setData(SettingKey key, const QByteArray &value)
{
    m_settings->setValue(settingName(key), value);
}

void Preferences::remove(SettingKey key)
{
    m_settings->remove(settingName(key));
}

void Preferences::synchronize()
{
    // Writes pending changes at once and takes in changes made to the file by other processes.
    m_settings->sync();
}
