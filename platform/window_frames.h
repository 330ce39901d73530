// Reading and setting a window's frame in the described coordinates
// (bottom-left origin on the primary screen).
//
// A frame's origin is the window's outer top-left corner and its size the
// window's content size, so a frame read back after being set is the same
// frame, whatever decorations the window manager adds.
#pragma once

#include <QRectF>

class QWidget;

QRectF frameOf(const QWidget *window);

// Places the window exactly at the frame.
void setFrame(QWidget *window, const QRectF &frame);

// Applies a stored frame as given, keeping the window usable: never below
// its minimum size and, when the frame lies off every screen, on the
// nearest one.
void setStoredFrame(QWidget *window, const QRectF &frame);
