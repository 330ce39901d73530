// The demo tour: after a confirmation, a one-second timer walks the
// application through its features for 26 ticks and leaves everything at
// the defaults with both scrolls running.
#include "app/app_delegate.h"

#include "document/my_doc_view.h"
#include "platform/geometry.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "platform/window_frames.h"
#include "teleprompter/fallback_font.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QEasingCurve>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <chrono>
#include <functional>

namespace {

constexpr std::chrono::milliseconds kDemoTick{1000};
constexpr int kFrameAnimationMilliseconds = 500;
constexpr qint32 kLastStep = 25;
constexpr double kDemoFontSize = 20.0;

// Shows the start of the document, as scrolling the empty range at 0 into
// view does.
void scrollToBeginning(myDocView *view)
{
    view->verticalScrollBar()->setValue(0);
    view->horizontalScrollBar()->setValue(0);
}

QList<QVariantAnimation *> frameAnimations(QWidget *window)
{
    return window->findChildren<QVariantAnimation *>(QString(AppDelegate::kDemoFrameAnimationName),
                                                     Qt::FindDirectChildrenOnly);
}

void stopFrameAnimations(QWidget *window)
{
    for (QVariantAnimation *animation : frameAnimations(window))
        animation->stop(); // deletes itself
}

// Moves and resizes the window to the frame in a short animation through
// the geometry helper; a new one replaces one still running. `then` runs
// once the window has reached the frame, so that whatever follows sees the
// window at its new size; it is dropped with an animation stopped early.
void animateFrame(QWidget *window, const QRectF &to, const std::function<void()> &then = {})
{
    stopFrameAnimations(window);
    auto *animation = new QVariantAnimation(window);
    animation->setObjectName(QString(AppDelegate::kDemoFrameAnimationName));
    animation->setDuration(kFrameAnimationMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(frameOf(window));
    animation->setEndValue(to);
    QObject::connect(animation, &QVariantAnimation::valueChanged, window,
                     [window](const QVariant &frame) { setFrame(window, frame.toRectF()); });
    if (then)
        QObject::connect(animation, &QAbstractAnimation::finished, window, then);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QRectF mainScreenFrame()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? Geometry::forPrimaryScreen().toDescribed(screen->geometry()) : QRectF();
}

QFont systemFontAt(double pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    return font;
}

QFont boldItalicAt(double pointSize)
{
    if (const std::optional<QFont> face = fallbackFace(pointSize))
        return *face;
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setBold(true);
    font.setItalic(true);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace

QList<QTimer *> AppDelegate::demoTimers() const
{
    return findChildren<QTimer *>(QString(kDemoTimerName), Qt::FindDirectChildrenOnly);
}

bool AppDelegate::demoRunning() const
{
    for (const QTimer *timer : demoTimers())
        if (timer->isActive())
            return true;
    return false;
}

void AppDelegate::enterDemoMode(QObject *)
{
    AlertRequest request;
    request.messageText = QStringLiteral("A Short Demo");
    request.informativeText = QStringLiteral(
        "You are to enter a short demo, we will demonstrate both vertical and horizontal scrolling, and the "
        "control interface too. The size of all interfaces will change to display the possibility of the app. "
        "The demo will last for 25 seconds and all settings will be set to defaults, all scrolling will keep "
        "running after the demo.\n");
    request.buttons = {QStringLiteral("Start"), QStringLiteral("Cancel")};
    if (m_platform.alerts->runModal(request).button != kAlertFirstButtonReturn)
        return;

    // One tour at a time: a running one is dropped and the tour starts over.
    for (QTimer *running : demoTimers()) {
        running->stop();
        running->setObjectName(QString());
        running->deleteLater();
    }

    demoCount = 0;
    // Owned by the event loop while it runs; it deletes itself after the last step.
    auto *timer = new QTimer(this);
    timer->setObjectName(QString(kDemoTimerName));
    timer->setInterval(kDemoTick);
    connect(timer, &QTimer::timeout, this, [this, timer] { startDemoTimer(timer); });
    timer->start();
}

void AppDelegate::startDemoTimer(QTimer *timer)
{
    const qint32 c = demoCount;
    demoCount = c + 1;

    switch (c) {
    case 0:
        stopFrameAnimations(VCRWindow);
        stopFrameAnimations(scrollDadWindow);
        defaults.setInteger(SettingKey::FirstTimeRunning, 0);
        defaults.synchronize();
        resetAllUsersettings(this);
        resetAllTips(this);
        scrollToBeginning(documentView);
        myScroll->reStartIT();
        verticalScroll(this);
        break;
    case 2:
    case 7:
        toggleVCRdrawer(this);
        break;
    case 3:
    case 6:
        toggleTELEdrawer(this);
        break;
    case 9:
        textWindow->hide();
        break;
    case 10: {
        const QRectF v = frameOf(VCRWindow);
        animateFrame(VCRWindow, QRectF(v.x(), v.y() + 200, 426, 364));
        break;
    }
    case 12: {
        const QRectF t = frameOf(scrollDadWindow);
        animateFrame(scrollDadWindow, QRectF(t.x(), t.y(), t.width(), 400),
                     [this] { myScroll->refreshFont(myFont0.value_or(myScroll->useFont()), QColor(Qt::red)); });
        break;
    }
    case 16:
        myScroll->refreshFont(systemFontAt(kDemoFontSize), QColor(Qt::white));
        break;
    case 21:
        VCRWindow->hide();
        scrollDadWindow->setBackgroundColor(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.1f));
        animateFrame(scrollDadWindow, mainScreenFrame(),
                     [this] { myScroll->refreshFont(boldItalicAt(kDemoFontSize), QColor(Qt::yellow)); });
        if (scrollTimer)
            verticalScroll(this);
        break;
    case kLastStep:
        // A frame animation still under way would undo the default frames.
        stopFrameAnimations(VCRWindow);
        stopFrameAnimations(scrollDadWindow);
        reOpenAllClosedWindow(this);
        scrollToBeginning(documentView);
        verticalScroll(this);
        resetAllUsersettings(this);
        resetAllTips(this);
        myScroll->reStartIT();
        break;
    default:
        break;
    }

    if (c >= kLastStep) {
        const QList<QTimer *> firing = timer ? QList<QTimer *>{timer} : demoTimers();
        for (QTimer *t : firing) {
            t->stop();
            t->setObjectName(QString());
            t->deleteLater();
        }
    }
}
