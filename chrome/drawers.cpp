// The two drawers of the VCR window: sliding out and back, and snapping
// back behind the window when it is resized.
#include "app/app_delegate.h"

#include "chrome/drawer_frames.h"
#include "chrome/drawer_window.h"
#include "platform/window_frames.h"

#include <QEasingCurve>
#include <QMainWindow>
#include <QVariantAnimation>

namespace {

constexpr int kSlideMilliseconds = 1000;

} // namespace

void AppDelegate::slideDrawer(DrawerWindow *drawer, const QRectF &from, const QRectF &to)
{
    // A new slide always starts from the computed frame, not from wherever
    // an earlier slide had got to.
    if (drawer->slide)
        drawer->slide->stop();
    auto *animation = new QVariantAnimation(drawer);
    animation->setDuration(kSlideMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, drawer,
            [drawer](const QVariant &frame) { drawer->place(frame.toRectF()); });
    drawer->place(from);
    drawer->slide = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppDelegate::toggleVCRdrawer(QObject *)
{
    const DrawerFrames frames = captureDrawerFrames(frameOf(VCRWindow));
    vcrDrawerOpen = !vcrDrawerOpen;
    if (vcrDrawerOpen)
        slideDrawer(devicePanel, frames.closed, frames.open);
    else
        slideDrawer(devicePanel, frames.open, frames.closed);
}

void AppDelegate::toggleTELEdrawer(QObject *)
{
    const DrawerFrames frames = teleprompterDrawerFrames(frameOf(VCRWindow));
    teleDrawerOpen = !teleDrawerOpen;
    if (teleDrawerOpen)
        slideDrawer(teleControlPanel, frames.closed, frames.open);
    else
        slideDrawer(teleControlPanel, frames.open, frames.closed);
}

void AppDelegate::windowDidResize()
{
    if (!devicePanel || !teleControlPanel)
        return;
    const QRectF vcr = frameOf(VCRWindow);
    for (DrawerWindow *drawer : {devicePanel, teleControlPanel}) {
        // A slide still running would carry the drawer out again.
        if (drawer->slide)
            drawer->slide->stop();
    }
    devicePanel->place(captureDrawerFrames(vcr).closed);
    teleControlPanel->place(teleprompterDrawerFrames(vcr).closed);
    vcrDrawerOpen = false;
    teleDrawerOpen = false;
}
