// Speech made by espeak-ng's US English voice, for the tests that follow a
// speaker.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

inline bool canSpeak()
{
    return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty();
}

// Writes the text spoken at that pace into a WAV file; false when espeak-ng failed.
inline bool speakInto(const QString &wav, const QString &text, int wordsPerMinute)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                               QString::number(wordsPerMinute), QStringLiteral("-w"), wav, text});
    return espeak.waitForFinished(60000) && espeak.exitStatus() == QProcess::NormalExit && espeak.exitCode() == 0;
}
