#include "teleprompter/paced_track.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

double steadySeconds()
{
    static const QElapsedTimer start = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return double(start.nsecsElapsed()) / 1e9;
}

void PacedTrack::steady(double now, double position, double speed)
{
    m_mode = Mode::Steady;
    m_time = now;
    m_position = position;
    m_speed = speed;
    m_glide = 0;
    m_glideSpeed = speed;
}

void PacedTrack::keepSteady(double now, double position, double speed, double tolerance)
{
    if (m_mode != Mode::Steady) {
        steady(now, position, speed);
        return;
    }
    // What has been read stays read, also for a moment after now (a frame
    // drawn for the coming refresh): the motion is joined there.
    constexpr double kLookAhead = 0.1;
    const double joint = std::clamp(m_readUntil, now, now + kLookAhead);
    const double shown = at(joint);
    const double timed = position + speed * (joint - now);
    // Compared where both are read: within the bounds.
    const double drift = shown - std::clamp(timed, m_low, m_high);
    if (m_speed == speed && std::abs(drift) <= tolerance)
        return;
    if (speed == 0 || std::abs(drift) > std::abs(speed)) {
        steady(now, position, speed);
        return;
    }
    // From what is shown towards the timed motion. Ahead of it: slowed
    // down, at most to a halt, until it is taken up. Behind it: a quarter of
    // a second's catching up.
    steady(joint, shown, speed);
    m_glide = shown - timed;
    const bool ahead = (m_glide > 0) == (speed > 0);
    const double seconds = ahead ? std::max(0.25, std::abs(m_glide / speed)) : 0.25;
    m_glideSpeed = speed - m_glide / seconds;
    if ((m_glideSpeed > 0) != (speed > 0))
        m_glideSpeed = 0;
}

void PacedTrack::rest(double position)
{
    m_mode = Mode::Rest;
    m_position = position;
    m_glide = 0;
}

void PacedTrack::step(double now, double position)
{
    if (m_mode != Mode::Steps) {
        // The first step: no motion to read between yet.
        m_previousTime = now;
        m_previousPosition = position;
    } else {
        m_previousTime = m_time;
        m_previousPosition = m_position;
    }
    m_mode = Mode::Steps;
    m_time = now;
    m_position = position;
}

void PacedTrack::setBounds(double low, double high)
{
    m_low = low;
    m_high = std::max(low, high);
}

double PacedTrack::at(double now) const
{
    m_readUntil = std::max(m_readUntil, now);
    double position = m_position;
    if (m_mode == Mode::Steady) {
        // Nothing moves before the anchor: a frame meant for a moment just
        // before it shows where the motion stood then, never further back.
        const double since = std::max(0.0, now - m_time);
        // Two lines that each move with the motion: the glide from what was
        // shown, and the timed motion it meets. Ahead of the timed motion
        // the further of the two is read, behind it the nearer, so the
        // reading never goes back, not even by a rounding.
        const double glide = m_position + m_glideSpeed * since;
        const double timed = (m_position - m_glide) + m_speed * since;
        const bool ahead = (m_glide > 0) == (m_speed > 0);
        const bool glideFurther = (glide > timed) == (m_speed > 0);
        position = ahead == glideFurther ? glide : timed;
    } else if (m_mode == Mode::Steps) {
        // One step late: from the step before the last towards the last.
        const double interval = m_time - m_previousTime;
        const double part = interval > 0 ? std::clamp((now - m_time) / interval, 0.0, 1.0) : 1.0;
        position = m_previousPosition + (m_position - m_previousPosition) * part;
    }
    if (m_wrap && *m_wrap > 0 && position > *m_wrap)
        position = std::fmod(position, *m_wrap);
    return std::clamp(position, m_low, m_high);
}
