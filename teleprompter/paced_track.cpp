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
}

void PacedTrack::rest(double position)
{
    m_mode = Mode::Rest;
    m_position = position;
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
