/*
 * Derives both drawers' rectangles from the VCR window's frame alone, with y growing upwards.
 */
#include "chrome/drawer_frames.h"

namespace {

constexpr double kCaptureWidth = 374;
constexpr double kTeleprompterWidth = 426;
constexpr double kDrawerHeight = 240;

} // namespace

DrawerFrames captureDrawerFrames(const QRectF &v)
{
    const double y = v.y() + v.height() - 30 - kDrawerHeight;
    // With x 100 and width 500 the closed drawer spans 200 to 574, 26 short of the window's right
    // edge at 600.
    return {QRectF(v.x() + v.width() - 400, y, kCaptureWidth, kDrawerHeight),
            QRectF(v.x() + v.width(), y, kCaptureWidth, kDrawerHeight)};
}

DrawerFrames teleprompterDrawerFrames(const QRectF &v)
{
    return {QRectF(v.x(), v.y() + 100, kTeleprompterWidth, kDrawerHeight),
            QRectF(v.x(), v.y() - kDrawerHeight, kTeleprompterWidth, kDrawerHeight)};
}
