// The real program as a copy of its own, offscreen: its settings under a
// folder of the suite's, its lock and socket in another, so that it never
// hands over to a copy the user runs.
#pragma once

#include "platform/preferences.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

#include <csignal>

inline QProcessEnvironment ownCopyEnvironment(const QString &configHome, const QString &runtimeDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return environment;
}

// Starts a first run of BINARY and sends it SIGNALNUMBER as soon as it has
// written its settings to STOREPATH, which it does while the launch still
// reads them, before its event loop runs. The file is removed then, so the
// one there at the end is the termination's save. The program must end
// normally with status 0, its settings saved.
inline void endFirstRunWhileLaunching(QProcess &program, const QString &binary, const QString &storePath,
                                      int signalNumber)
{
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(binary, {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(program.state() != QProcess::Running || QFile::exists(storePath), 20000);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(QFile::remove(storePath));

    ::kill(pid_t(program.processId()), signalNumber);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const Preferences saved(storePath);
    for (const SettingKey key : {SettingKey::Step, SettingKey::VerticalSpeed, SettingKey::VcrW, SettingKey::TeleH})
        QVERIFY2(saved.contains(key), qPrintable(storePath + QStringLiteral(" lacks what the save writes")));
}
