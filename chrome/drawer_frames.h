// Where the two drawers stand, closed (behind the VCR window) and open,
// computed from the VCR window's frame in the described coordinates.
#pragma once

#include <QRectF>

struct DrawerFrames {
    QRectF closed;
    QRectF open;
};

// The capture drawer slides out to the right of the VCR window.
DrawerFrames captureDrawerFrames(const QRectF &vcr);
// The teleprompter drawer slides out below it.
DrawerFrames teleprompterDrawerFrames(const QRectF &vcr);
