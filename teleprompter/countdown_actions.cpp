// The 3-2-1 countdown: shown large on the strip and the prompter output
// before the line starts moving, and before a recording starts.
#include "app/app_delegate.h"

#include "platform/desktop_services.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "teleprompter/countdown_state.h"
#include "teleprompter/scroll_view.h"

#include <QCheckBox>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kCountdownStep{1000};

} // namespace

void AppDelegate::countdownChanged(QObject *)
{
    defaults.setInteger(SettingKey::Countdown, countdownWanted() ? 1 : 0);
}

void AppDelegate::loadCountdown()
{
    m_countdown->countdownCheck->setChecked(defaults.integerForKey(SettingKey::Countdown) != 0);
}

bool AppDelegate::countdownWanted() const
{
    return m_countdown->countdownCheck->isChecked();
}

bool AppDelegate::countDown()
{
    if (!countdownWanted())
        return true;
    // A second start while counting is the same start.
    CountdownState &countdown = *m_countdown;
    if (countdown.countingDown)
        return false;
    countdown.countingDown = true;
    for (int number = 3; number >= 1 && !quitting(); --number) {
        showCountdown(QString::number(number));
        m_platform.runLoop->runFor(kCountdownStep);
    }
    showCountdown({});
    countdown.countingDown = false;
    // A quit cuts the countdown short, and nothing starts after it.
    return !quitting();
}

void AppDelegate::showCountdown(const QString &text)
{
    myScroll->setOverlay(text);
    setPrompterOutputOverlay(text);
}
