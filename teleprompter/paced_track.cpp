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
}

void PacedTrack::keepSteady(double now, double position, double speed, double tolerance)
{
    if (m_mode != Mode::Steady || m_speed != speed) {
        steady(now, position, speed);
        return;
    }
    const double drift = at(now) - position;
    if (std::abs(drift) <= tolerance)
        return;
    steady(now, position, speed);
    if (speed == 0 || std::abs(drift) > std::abs(speed))
        return;
    // Ahead of the motion: slowed down, at most to a halt, until it is taken
    // up. Behind it: a quarter of a second's catching up.
    m_glide = drift;
    m_glideSeconds = (drift > 0) == (speed > 0) ? std::max(0.25, std::abs(drift / speed)) : 0.25;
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
    double position = m_position;
    if (m_mode == Mode::Steady) {
        position = m_position + m_speed * (now - m_time);
        if (m_glide != 0)
            position += m_glide * std::clamp(1.0 - (now - m_time) / m_glideSeconds, 0.0, 1.0);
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
