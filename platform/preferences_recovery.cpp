#include "platform/preferences_recovery.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <variant>

namespace {

// Far more than the program ever stores (numbers, names, a folder, a font
// and a colour); a larger file is not read at all.
constexpr qint64 kLargestStore = 1024 * 1024;
// Names tried for a damaged file set aside: ".unreadable", then "-2" on.
constexpr int kAsideNames = 100;

const QString kKeptInMemory = QStringLiteral("this run's settings are kept in memory and not saved");

// What the program writes is UTF-8 text without a NUL byte.
bool isSettingsText(const QByteArray &bytes)
{
    if (bytes.contains('\0'))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoding runs as its result is made into a string.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

struct ReadValue {
    SettingKey key;
    std::variant<QString, QByteArray> value;
};

// The program's own keys that hold a value of either stored form.
QList<ReadValue> readableValues(const Preferences &store)
{
    QList<ReadValue> values;
    for (const SettingEntry &entry : kSettings) {
        if (const QByteArray data = store.dataForKey(entry.key); !data.isEmpty())
            values.append({entry.key, data});
        else if (const std::optional<QString> text = store.stringForKey(entry.key))
            values.append({entry.key, *text});
    }
    return values;
}

void write(Preferences &store, const QList<ReadValue> &values)
{
    for (const ReadValue &read : values) {
        if (const auto *text = std::get_if<QString>(&read.value))
            store.setString(read.key, *text);
        else
            store.setData(read.key, std::get<QByteArray>(read.value));
    }
}

RunStore inMemory(const QString &path, const QList<ReadValue> &values, const QString &problem)
{
    RunStore run{Preferences::forThisRunOnly(path), problem};
    write(*run.store, values);
    return run;
}

// The first name beside the file that nothing has taken, with whatever
// stands at the file's path (a file, a directory, a pipe) renamed to it;
// empty, with the error, when none could be. A plain rename: it never
// opens what it moves, nor copies it.
QString setAside(const QString &path, QString &error)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= kAsideNames; ++n) {
        const QString aside =
            path + QStringLiteral(".unreadable") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (QFileInfo(aside).exists() || QFileInfo(aside).isSymLink())
            continue;
        if (std::rename(from.constData(), QFile::encodeName(aside).constData()) == 0)
            return aside;
        error = qt_error_string(errno);
        return {};
    }
    error = QStringLiteral("every name beside it is taken");
    return {};
}

// Why the file at the path cannot be used as settings, with what could
// still be read of it; empty when it can, with the store opened on it.
QString damageOf(const QString &path, std::unique_ptr<Preferences> &sound, QList<ReadValue> &values)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("it is a directory");
    if (!info.isFile())
        return QStringLiteral("it is not a regular file"); // never opened: a pipe would wait
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be opened: %1").arg(file.errorString());
    if (file.size() > kLargestStore)
        return QStringLiteral("it is larger than any settings file");
    const bool text = isSettingsText(file.readAll());
    file.close();

    auto store = std::make_unique<Preferences>(path);
    if (text && !store->readWithErrors()) {
        sound = std::move(store);
        return {};
    }
    values = readableValues(*store);
    return text ? QStringLiteral("a line of it is damaged") : QStringLiteral("it is not text");
}

} // namespace

RunStore openRunStore(const QString &path)
{
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return {std::make_unique<Preferences>(path), {}};

    std::unique_ptr<Preferences> sound;
    QList<ReadValue> values;
    const QString damage = damageOf(path, sound, values);
    if (damage.isEmpty())
        return {std::move(sound), {}};

    QString error;
    const QString aside = setAside(path, error);
    if (aside.isEmpty())
        return inMemory(path, values,
                        QStringLiteral("The settings file %1 is unreadable (%2) and could not be set aside (%3): %4")
                            .arg(path, damage, error, kKeptInMemory));
    RunStore run{std::make_unique<Preferences>(path),
                 QStringLiteral("The settings file %1 was unreadable and has been replaced by a new one (%2); what "
                                "stood there is kept as %3 (settings still read from it: %4)")
                     .arg(path, damage, aside)
                     .arg(values.size())};
    write(*run.store, values);
    run.store->synchronize();
    return run;
}
