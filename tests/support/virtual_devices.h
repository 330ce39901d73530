// A private PipeWire session with the virtual camera "Test Camera" and the
// virtual microphone "Test Microphone" (virtual-devices.sh), and what
// PipeWire itself says about this process's streams.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class VirtualDevices
{
public:
    VirtualDevices();
    ~VirtualDevices();

    // Who uses the devices: this process (pointed at the session before
    // GStreamer starts, so its device monitor sees the session and nothing
    // else), or programs the suite starts (see addTo).
    enum class Scope { ThisProcess, Programs };

    // Starts the session. Returns an empty string, or why it could not start.
    QString start(Scope scope = Scope::ThisProcess);
    // The variables that lead a program to the devices: only PipeWire's and
    // PulseAudio's ways in, so its display, bus and runtime folder stay the
    // desktop's.
    void addTo(QProcessEnvironment &environment) const;
    bool stopCamera() { return run(QStringLiteral("stop-camera")); }
    bool startCamera() { return run(QStringLiteral("start-camera")); }
    // The microphone hears the sound file once in place of its tone, then silence.
    bool play(const QString &soundFile) { return run(QStringLiteral("play"), {soundFile}); }

    // This process's PipeWire nodes and the links that reach them; -1 each
    // when pw-dump gives no answer.
    struct Streams {
        int nodes = -1;
        int links = -1;
    };
    static Streams ourStreams();

private:
    bool run(const QString &command, const QStringList &arguments = {});

    QTemporaryDir m_dir;
    bool m_started = false;
    QProcessEnvironment m_environment;
};
