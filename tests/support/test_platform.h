// Test doubles for the platform seams: they record what the program asked
// of the desktop and answer from a script.
#pragma once

#include "platform/platform.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>

class ScriptedAlerts final : public Alerts
{
public:
    AlertResponse runModal(const AlertRequest &request) override;

    std::deque<AlertResponse> answers; // default: first button, box unticked
    QList<AlertRequest> shown;
    // Called at each alert while it shows, before it answers.
    std::function<void(const AlertRequest &)> during;
};

class CountingSound final : public SystemSound
{
public:
    void beep() override { ++beeps; }
    int beeps = 0;
};

class CapturedLog final : public SystemLog
{
public:
    void line(const QString &text) override { lines.append(text); }
    QStringList lines;
};

class RecordedUrls final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        if (during)
            during(url);
        return true;
    }
    QList<QUrl> opened;
    // Called at each URL as it is opened.
    std::function<void(const QUrl &)> during;
};

class ScriptedFileDialogs final : public FileDialogs
{
public:
    std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &prompt,
                                        const QString &startFolder) override;
    std::optional<QString> saveMovie(QWidget *parent, const QString &suggestedPath) override;

    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    QStringList requests;
    // Where each folder chooser opened.
    QStringList folderStarts;
    // Called at each panel while it shows, before it answers.
    std::function<void()> during;
};

// Serves pending events instead of waiting, and records each wait.
class InstantRunLoop final : public RunLoop
{
public:
    void runFor(std::chrono::milliseconds duration) override;
    QList<std::chrono::milliseconds> waits;
    // Called at each wait, before the events are served.
    std::function<void()> during;
};

class RecordedWindowHints final : public WindowHints
{
public:
    void floatOnAllDesktops(QWidget *window) override;
    void setSkipTaskbar(QWidget *window, bool skip) override;
    // Moves are handed over only when movesWindows says so.
    bool startMove(QWidget *window, QPoint pressedAt) override;
    void cancelMove(QWidget *window) override;
    QList<QWidget *> floating;
    QList<QPair<QWidget *, bool>> skipTaskbar;
    bool movesWindows = false;
    QList<QPair<QWidget *, QPoint>> movesStarted;
    QList<QWidget *> movesCancelled;
};

class FixedAppearance final : public AppearanceSource
{
public:
    explicit FixedAppearance(bool prefersDark = false)
        : dark(prefersDark)
    { }
    bool prefersDark() const override { return dark; }
    // Changes the preference and tells everyone, as the desktop does.
    void switchTo(bool prefersDarkNow)
    {
        dark = prefersDarkNow;
        emit changed();
    }
    bool dark = false;
};

// The system's cameras and microphones until a test hands in lists.
class HandedInDevices final : public DeviceDiscovery
{
public:
    DeviceLists discover() override { return lists ? lists() : discoverDevices(); }
    bool followsSystem() const override { return !lists; }
    std::function<DeviceLists()> lists;
};

// The system's time until a test sets one.
class SettableClock final : public Clock
{
public:
    QDateTime now() const override { return time.value_or(QDateTime::currentDateTime()); }
    std::optional<QDateTime> time;
};

// Counts the quits asked for; the event loop is left alone, and `then`
// stands in for what quitting does.
class RecordedTermination final : public Termination
{
public:
    void quit() override
    {
        ++requests;
        if (then)
            then();
    }
    bool quitting() const override { return requests > 0; }
    int requests = 0;
    std::function<void()> then;
};

// A Platform of the seams in `start` and the doubles above for the rest,
// with typed access to each double (null where a real seam stands).
struct TestPlatform {
    explicit TestPlatform(Platform start = {});

    Platform platform;
    ScriptedAlerts *alerts;
    CountingSound *sound;
    CapturedLog *log;
    RecordedUrls *urls;
    ScriptedFileDialogs *dialogs;
    InstantRunLoop *runLoop;
    RecordedWindowHints *windowHints;
    FixedAppearance *appearance;
    HandedInDevices *devices;
    SettableClock *clock;
    RecordedTermination *termination;
};
