// The arithmetic of the teleprompter line: where it is, how far a step
// moves it, and where (or whether) a frame draws it.
#pragma once

#include <optional>

struct ScrollTicker {
    // Offset of the line from the view's right edge: 0 at the start,
    // negative while the line travels.
    double x = 0.0;
    double y = 0.0;
    double stringWidth = 0.0;
    int pauseMe = 0;
    float smoothFloat = 0.01f;
    int speedInt = 50;

    // One tick of the step timer in a view of the given height.
    void step(double viewHeight)
    {
        if (pauseMe != 0)
            return;
        x = x + (viewHeight * -0.8) / double(speedInt);
    }

    // One redraw of a view of width W: the left edge of the line to draw at,
    // or nothing. When the line's right end has passed the left edge the
    // position wraps back to the right edge and this frame draws nothing.
    std::optional<double> frame(double viewWidth)
    {
        if (x + stringWidth + viewWidth < 0) {
            x = 0;
            return std::nullopt;
        }
        if (x < 0)
            return viewWidth + x;
        return std::nullopt;
    }

    void rewind()
    {
        x = 0;
        y = 0;
    }
};
