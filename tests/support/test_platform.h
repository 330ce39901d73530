// Test doubles for the platform seams: they record what the program asked
// of the desktop and answer from a script.
#pragma once

#include "platform/platform.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <deque>

class ScriptedAlerts final : public Alerts
{
public:
    AlertResponse runModal(const AlertRequest &request) override;

    std::deque<AlertResponse> answers; // default: first button, box unticked
    QList<AlertRequest> shown;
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
        return true;
    }
    QList<QUrl> opened;
};

class ScriptedFileDialogs final : public FileDialogs
{
public:
    std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &prompt) override;
    std::optional<QString> saveMovie(QWidget *parent, const QString &suggestedPath) override;

    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    QStringList requests;
};

// Serves pending events instead of waiting, and records each wait.
class InstantRunLoop final : public RunLoop
{
public:
    void runFor(std::chrono::milliseconds duration) override;
    QList<std::chrono::milliseconds> waits;
};

class RecordedWindowHints final : public WindowHints
{
public:
    void floatOnAllDesktops(QWidget *window) override;
    void setSkipTaskbar(QWidget *window, bool skip) override;
    QList<QWidget *> floating;
    QList<QPair<QWidget *, bool>> skipTaskbar;
};

class FixedAppearance final : public AppearanceSource
{
public:
    bool prefersDark() const override { return dark; }
    // Changes the preference and tells everyone, as the desktop does.
    void switchTo(bool prefersDarkNow)
    {
        dark = prefersDarkNow;
        emit changed();
    }
    bool dark = false;
};

// A Platform made of the doubles above, with typed access to each.
struct TestPlatform {
    TestPlatform();

    Platform platform;
    ScriptedAlerts *alerts;
    CountingSound *sound;
    CapturedLog *log;
    RecordedUrls *urls;
    ScriptedFileDialogs *dialogs;
    InstantRunLoop *runLoop;
    RecordedWindowHints *windowHints;
    FixedAppearance *appearance;
};
