// A private PipeWire session with the virtual camera "Test Camera" and the
// virtual microphone "Test Microphone" (virtual-devices.sh), and what
// PipeWire itself says about this process's streams.
#pragma once

#include <QString>
#include <QTemporaryDir>

class VirtualDevices
{
public:
    VirtualDevices();
    ~VirtualDevices();

    // Starts the session and points this process at it. Call before
    // GStreamer starts, so its device monitor sees the session and nothing
    // else. Returns an empty string, or why it could not start.
    QString start();
    bool stopCamera() { return run(QStringLiteral("stop-camera")); }
    bool startCamera() { return run(QStringLiteral("start-camera")); }

    // This process's PipeWire nodes and the links that reach them; -1 each
    // when pw-dump gives no answer.
    struct Streams {
        int nodes = -1;
        int links = -1;
    };
    static Streams ourStreams();

private:
    bool run(const QString &command);

    QTemporaryDir m_dir;
    bool m_started = false;
};
