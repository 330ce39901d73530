#include "support/test_platform.h"

#include <QCoreApplication>
#include <QWidget>

AlertResponse ScriptedAlerts::runModal(const AlertRequest &request)
{
    shown.append(request);
    if (answers.empty())
        return {};
    const AlertResponse answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedFileDialogs::chooseFolder(QWidget *, const QString &title, const QString &prompt)
{
    requests.append(title + QLatin1Char('|') + prompt);
    if (folderAnswers.empty())
        return std::nullopt;
    const auto answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedFileDialogs::saveMovie(QWidget *, const QString &suggestedPath)
{
    requests.append(suggestedPath);
    if (saveAnswers.empty())
        return std::nullopt;
    const auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

void InstantRunLoop::runFor(std::chrono::milliseconds duration)
{
    waits.append(duration);
    QCoreApplication::processEvents();
}

void RecordedWindowHints::floatOnAllDesktops(QWidget *window)
{
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    floating.append(window);
}

void RecordedWindowHints::setSkipTaskbar(QWidget *window, bool skip)
{
    skipTaskbar.append({window, skip});
}

TestPlatform::TestPlatform()
{
    auto alertsDouble = std::make_unique<ScriptedAlerts>();
    auto soundDouble = std::make_unique<CountingSound>();
    auto logDouble = std::make_unique<CapturedLog>();
    auto urlsDouble = std::make_unique<RecordedUrls>();
    auto dialogsDouble = std::make_unique<ScriptedFileDialogs>();
    auto runLoopDouble = std::make_unique<InstantRunLoop>();
    auto hintsDouble = std::make_unique<RecordedWindowHints>();
    auto appearanceDouble = std::make_unique<FixedAppearance>();
    alerts = alertsDouble.get();
    sound = soundDouble.get();
    log = logDouble.get();
    urls = urlsDouble.get();
    dialogs = dialogsDouble.get();
    runLoop = runLoopDouble.get();
    windowHints = hintsDouble.get();
    appearance = appearanceDouble.get();
    platform.alerts = std::move(alertsDouble);
    platform.sound = std::move(soundDouble);
    platform.log = std::move(logDouble);
    platform.urls = std::move(urlsDouble);
    platform.dialogs = std::move(dialogsDouble);
    platform.runLoop = std::move(runLoopDouble);
    platform.windowHints = std::move(hintsDouble);
    platform.appearance = std::move(appearanceDouble);
}
