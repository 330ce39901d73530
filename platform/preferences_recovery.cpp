#include "platform/preferences_recovery.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>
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

// The first name beside the file that nothing has taken, with the file
// renamed to it; empty when none could be.
QString setAside(QFile &file)
{
    const QString path = file.fileName();
    for (int n = 1; n <= kAsideNames; ++n) {
        const QString aside =
            path + QStringLiteral(".unreadable") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (!QFileInfo::exists(aside) && file.rename(aside))
            return aside;
    }
    return {};
}

} // namespace

RunStore openRunStore(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {std::make_unique<Preferences>(path), {}};
    if (!info.isFile()) {
        const QString what = info.isDir() ? QStringLiteral("a directory") : QStringLiteral("not a regular file");
        return inMemory(path, {}, QStringLiteral("The settings file %1 is %2: %3").arg(path, what, kKeptInMemory));
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return inMemory(path, {},
                        QStringLiteral("The settings file %1 cannot be read (%2): %3")
                            .arg(path, file.errorString(), kKeptInMemory));
    const bool tooLarge = file.size() > kLargestStore;
    const bool text = !tooLarge && isSettingsText(file.readAll());
    file.close();

    QList<ReadValue> values;
    if (!tooLarge) {
        auto store = std::make_unique<Preferences>(path);
        if (text && !store->readWithErrors())
            return {std::move(store), {}};
        values = readableValues(*store);
    }

    const QString aside = setAside(file);
    if (aside.isEmpty())
        return inMemory(path, values,
                        QStringLiteral("The settings file %1 is unreadable and could not be set aside (%2): %3")
                            .arg(path, file.errorString(), kKeptInMemory));
    RunStore run{std::make_unique<Preferences>(path),
                 QStringLiteral("The settings file %1 was unreadable and has been replaced by a new one; the old "
                                "file is kept as %2 (settings still read from it: %3)")
                     .arg(path, aside)
                     .arg(values.size())};
    write(*run.store, values);
    run.store->synchronize();
    return run;
}
