// The X server's loss, heard before Qt ends the program for it.
//
// Once its connection to the X server breaks (the server ended or crashed),
// Qt's xcb plugin ends the program with exit(1) from inside the event loop:
// its event reader wakes the loop, which finds the connection broken, or
// Xlib's I/O error handler runs. The loop never returns, so the termination
// steps that follow it never run, and no event loop can run in their place:
// each would meet the broken connection and exit at once. Qt's last word
// before the exit is a warning. DisplayLoss listens to Qt's messages and, at
// the first warning on the main thread once the connection has broken, runs
// its steps there, before the exit. They must finish without an event loop.
#pragma once

#include <functional>

class DisplayLoss
{
public:
    // After the application object, on the main thread. Where the program
    // does not run on X11 it listens to nothing.
    explicit DisplayLoss(std::function<void()> lastSteps);
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss &) = delete;
    DisplayLoss &operator=(const DisplayLoss &) = delete;

    bool isListening() const { return m_listening; }

private:
    bool m_listening = false;
};
