// Where something that moves in steps on a timer stands at any moment, for
// a view that draws on a clock of its own (once per display refresh). A
// steady motion is read as its position at the last change of pace plus the
// time since × its speed, so views drawn at even moments advance evenly
// whatever the timer's jitter; a motion that is not steady (the speaker's
// voice leads) is read between its last two steps, one step late.
#pragma once

#include <optional>

// Seconds on the process's monotonic clock.
double steadySeconds();

class PacedTrack
{
public:
    // Moving from `position` at `now`, `speed` points a second; read at
    // `position` before `now`.
    void steady(double now, double position, double speed);
    // Steady as above, but keeping to the motion already read while it
    // stays within `tolerance` of `position` (both held within the bounds)
    // at the same speed. A larger drift or a new speed is taken up over a
    // moment from what is read now, without the reading ever going against
    // the motion, as long as it is within a second's travel; beyond that
    // (a wrap, a jump) it is read from `position` at once. Readings already
    // made, also of moments after `now`, are never taken back.
    void keepSteady(double now, double position, double speed, double tolerance);
    // At rest at `position`.
    void rest(double position);
    // A step of a motion that is not steady.
    void step(double now, double position);

    // Reading wraps back to 0 once past `length` (none: never).
    void setWrap(std::optional<double> length) { m_wrap = length; }
    // Reading is held within [low, high].
    void setBounds(double low, double high);

    double at(double now) const;

private:
    enum class Mode { Rest, Steady, Steps };

    Mode m_mode = Mode::Rest;
    double m_time = 0;     // of the anchor, or of the last step
    double m_position = 0; // there
    double m_speed = 0;
    double m_glide = 0; // what was shown less the timed motion, at the anchor
    double m_glideSpeed = 0;
    mutable double m_readUntil = -1e300; // the latest moment read
    double m_previousTime = 0;           // the step before the last
    double m_previousPosition = 0;
    std::optional<double> m_wrap;
    double m_low = -1e300;
    double m_high = 1e300;
};
