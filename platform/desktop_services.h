// The small platform services: beep, system log, opening URLs, the folder
// and save panels, waiting on the event loop, window-system hints, the time
// of day and quitting.
#pragma once

#include <QDateTime>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QWidget;

class SystemSound
{
public:
    virtual ~SystemSound() = default;
    virtual void beep() = 0;
};

class SystemLog
{
public:
    virtual ~SystemLog() = default;
    virtual void line(const QString &text) = 0;
};

class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    // Application-modal folder chooser over `parent`, showing `startFolder`
    // first; nothing when cancelled.
    virtual std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &prompt,
                                                const QString &startFolder) = 0;
    // Save panel for a QuickTime movie, window-modal on `parent`; nothing when cancelled.
    virtual std::optional<QString> saveMovie(QWidget *parent, const QString &suggestedPath) = 0;
};

class RunLoop
{
public:
    virtual ~RunLoop() = default;
    // Keeps serving events and timers for the given time; never sleeps.
    virtual void runFor(std::chrono::milliseconds duration) = 0;
};

class WindowHints
{
public:
    virtual ~WindowHints() = default;
    // Above other windows, on every virtual desktop.
    virtual void floatOnAllDesktops(QWidget *window) = 0;
    // Whether the window is left out of the taskbar and pager.
    virtual void setSkipTaskbar(QWidget *window, bool skip) = 0;
    // Hands the move of a window to the window manager while the left
    // button is held, as if it had begun where the button was pressed
    // (pressedAt, global): the point pressed stays under the pointer. False
    // where the window manager does not move windows for their clients, or
    // when the button is already up.
    virtual bool startMove(QWidget *window, QPoint pressedAt) = 0;
    // The button came up before the window manager took the pointer over.
    virtual void cancelMove(QWidget *window) = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class Termination
{
public:
    virtual ~Termination() = default;
    // Ends the program once control is back in an event loop, whatever
    // waits on one: an open alert is answered as if dismissed, a dialog as
    // if cancelled, a wait on the run loop is cut short, and control
    // unwinds to the main loop, whose end runs the termination steps once,
    // whoever asked and however often.
    virtual void quit() = 0;
    // Whether a quit is under way: code that goes on after an alert, a
    // dialog or a wait begins nothing new.
    virtual bool quitting() const = 0;
};

class BeepSound final : public SystemSound
{
public:
    void beep() override;
};

// syslog with the application as ident, and stderr.
class SyslogLog final : public SystemLog
{
public:
    SyslogLog();
    ~SyslogLog() override;
    void line(const QString &text) override;
};

class DesktopUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override;
};

class QtFileDialogs final : public FileDialogs
{
public:
    std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &prompt,
                                        const QString &startFolder) override;
    std::optional<QString> saveMovie(QWidget *parent, const QString &suggestedPath) override;
};

class EventLoopRunLoop final : public RunLoop
{
public:
    void runFor(std::chrono::milliseconds duration) override;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};

// Ends every event loop that runs (QCoreApplication::exit ends the nested
// ones too, and any begun after it at once); the termination steps hang on
// QCoreApplication::aboutToQuit, which comes once the main loop has ended.
class EventLoopTermination final : public Termination
{
public:
    void quit() override;
    bool quitting() const override { return m_quitting; }

private:
    bool m_quitting = false;
};

// EWMH hints on X11; elsewhere the Qt window flags alone.
class X11WindowHints final : public WindowHints
{
public:
    void floatOnAllDesktops(QWidget *window) override;
    void setSkipTaskbar(QWidget *window, bool skip) override;
    bool startMove(QWidget *window, QPoint pressedAt) override;
    void cancelMove(QWidget *window) override;
};
