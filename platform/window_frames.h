// Reading and setting a window's frame in the described coordinates
// (bottom-left origin on the primary screen).
//
// A frame is the window's whole outer frame: the title bar and borders the
// window manager adds lie inside it, and the window's content is the frame
// less those decorations. A frame read back after being set is the same
// frame, so stored frames do not drift from run to run.
//
// The window manager tells a window's decorations only once the window is
// mapped. Until then the decorations it last told for any window stand in,
// and the window is corrected once, when its own are known.
#pragma once

#include <QMargins>
#include <QRectF>
#include <QSize>

class QWidget;

QRectF frameOf(const QWidget *window);

// Places the window so that its outer frame is exactly the frame.
void setFrame(QWidget *window, const QRectF &frame);

// Places the window as setFrame does, held to the screens: never below its
// minimum size and, when the part it is moved by (a title bar, or any part
// of a frameless window) cannot be grabbed on any screen, on the nearest
// one. For frames kept from earlier, which the screens may have changed
// under: stored ones, and those made from another window's frame.
void setFrameOnScreens(QWidget *window, const QRectF &frame);

// The size of the whole desktop: of the rectangle around every screen.
// Empty when there is no screen.
QSize desktopSize();

// The smallest content size the user can resize the window to. A frame
// set by the program is taken as it is, even when its content is smaller
// than that; the user can then not make the window smaller still, and once
// the window has been as large as the minimum, the minimum holds.
void setContentMinimumSize(QWidget *window, const QSize &minimum);

// The title bar and borders around the window's content: as the window
// manager reports them, the last ones it reported while it has not yet,
// none for a frameless window.
QMargins windowDecorations(const QWidget *window);
