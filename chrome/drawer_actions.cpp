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

namespace {

// Flips the drawer's flag when the slide starts and slides between the
// frames computed from the VCR window's frame at this moment.
template<typename Slide>
void toggleDrawer(bool &open, const DrawerFrames &frames, Slide slide)
{
    open = !open;
    if (open)
        slide(frames.closed, frames.open);
    else
        slide(frames.open, frames.closed);
}

} // namespace

void AppDelegate::toggleVCRdrawer(QObject *)
{
    toggleDrawer(vcrDrawerOpen, captureDrawerFrames(frameOf(VCRWindow)),
                 [this](const QRectF &from, const QRectF &to) { slideDrawer(devicePanel, from, to); });
}

void AppDelegate::toggleTELEdrawer(QObject *)
{
    toggleDrawer(teleDrawerOpen, teleprompterDrawerFrames(frameOf(VCRWindow)),
                 [this](const QRectF &from, const QRectF &to) { slideDrawer(teleControlPanel, from, to); });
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
