/*
 * The alerts and file dialogs write down each request, run the test's hook if one is set, then
 * take the reply from the front of a queue, or a default once it is empty. The run loop records
 * waits and serves pending events. TestPlatform puts doubles into the seams left empty and keeps
 * plain pointers to them, while the seams own them.
 */
#include "support/test_platform.h"

#include <QCoreApplication>
#include <QWidget>

AlertResponse ScriptedAlerts::runModal(const AlertRequest &request)
{
    shown.append(request);
    if (during)
        during(request);
    // Checked after the hook has run, so the hook may still queue the answer to this very alert.
    if (answers.empty())
        return {};
    const AlertResponse answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedFileDialogs::chooseFolder(QWidget *, const QString &title, const QString &prompt,
                                                         const QString &startFolder)
{
    requests.append(title + QLatin1Char('|') + prompt);
    folderStarts.append(startFolder);
    if (during)
        during();
    // An empty queue and a queued nullopt both return nullopt, but only the queued one uses up an
    // entry.
    if (folderAnswers.empty())
        return std::nullopt;
    const auto answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedFileDialogs::saveMovie(QWidget *, const QString &suggestedPath)
{
    // Goes into the same list as chooseFolder's "title|prompt" entries, here as the bare path.
    requests.append(suggestedPath);
    if (during)
        during();
    if (saveAnswers.empty())
        return std::nullopt;
    const auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

void InstantRunLoop::runFor(std::chrono::milliseconds duration)
{
    waits.append(duration);
    if (during)
        during();
    // Returns once pending events are served: a 500 ms wait is recorded as 500 ms but not slept
    // through.
    QCoreApplication::processEvents();
}

void RecordedWindowHints::floatOnAllDesktops(QWidget *window)
{
    // Qt hides a visible widget when its window flags change, so it must be shown again
    // afterwards.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    floating.append(window);
}

void RecordedWindowHints::setSkipTaskbar(QWidget *window, bool skip)
{
    skipTaskbar.append({window, skip});
}

bool RecordedWindowHints::startMove(QWidget *window, QPoint pressedAt)
{
    movesStarted.append({window, pressedAt});
    return movesWindows;
}

void RecordedWindowHints::cancelMove(QWidget *window)
{
    movesCancelled.append(window);
}

namespace {

// A double where `start` left the seam empty; the typed access to whatever
// stands there, if it is that double.
template<typename Double, typename Seam>
Double *fillIn(std::unique_ptr<Seam> &seam)
{
    if (!seam)
        seam = std::make_unique<Double>();
    return dynamic_cast<Double *>(seam.get());
}

} // namespace

// platform is declared first in the struct, so it is moved into place before the fillIn calls read
// its seams; declared later, it would be used before it was constructed.
TestPlatform::TestPlatform(Platform start)
    : platform(std::move(start))
    , alerts(fillIn<ScriptedAlerts>(platform.alerts))
    , sound(fillIn<CountingSound>(platform.sound))
    , log(fillIn<CapturedLog>(platform.log))
    , urls(fillIn<RecordedUrls>(platform.urls))
    , dialogs(fillIn<ScriptedFileDialogs>(platform.dialogs))
    , runLoop(fillIn<InstantRunLoop>(platform.runLoop))
    , windowHints(fillIn<RecordedWindowHints>(platform.windowHints))
    , appearance(fillIn<FixedAppearance>(platform.appearance))
    , devices(fillIn<HandedInDevices>(platform.devices))
    , clock(fillIn<SettableClock>(platform.clock))
    , termination(fillIn<RecordedTermination>(platform.termination))
{ }
