#include "voice/follow_motion.h"

#include <algorithm>
#include <cmath>

namespace {

// Longer gaps between steps (a stalled event loop) are taken as this, so
// the position never leaps.
constexpr double kMaxStep = 0.1;
// Over how long the reading pace is averaged.
constexpr double kPaceAverage = 3.0;

} // namespace

FollowMotion::FollowMotion(Tuning tuning)
    : m_tuning(tuning)
{ }

void FollowMotion::reset(double position, double now)
{
    m_mode = Mode::Spring;
    m_position = m_target = position;
    m_velocity = m_readingPace = 0;
    m_now = now;
    m_unmatched = false;
}

void FollowMotion::setTarget(double position)
{
    m_target = position;
    m_unmatched = false;
    m_mode = Mode::Spring;
}

void FollowMotion::unmatchedSpeech(double now)
{
    m_lastUnmatched = now;
    if (!m_unmatched) {
        m_unmatched = true;
        m_unmatchedSince = now;
    }
}

double FollowMotion::advance(double now)
{
    const double dt = std::clamp(now - m_now, 0.0, kMaxStep);
    m_now = std::max(m_now, now);
    const bool silent = now - m_lastUnmatched >= m_tuning.silenceAfter;
    if (m_mode == Mode::Spring && m_unmatched && silent) {
        // Unmatched speech too short to pace and then silence: the spring goes on alone.
        m_unmatched = false;
    } else if (m_mode == Mode::Spring && m_unmatched && m_lastUnmatched - m_unmatchedSince >= m_tuning.unmatchedFor) {
        m_mode = Mode::Pace;
        m_paceStart = now;
        m_keptSpeed = std::max(0.0, m_readingPace);
    } else if (m_mode == Mode::Pace && silent) {
        // Silence: come to rest about where the spring would stop on its own.
        m_mode = Mode::Spring;
        m_unmatched = false;
        m_target = m_position + m_velocity / m_tuning.stiffness;
    }
    if (dt > 0) {
        if (m_mode == Mode::Spring)
            spring(dt);
        else
            pace(dt, now);
        m_readingPace += (m_velocity - m_readingPace) * (1.0 - std::exp(-dt / kPaceAverage));
    }
    return m_position;
}

void FollowMotion::holdAtMost(double last)
{
    if (m_position > last) {
        m_position = last;
        m_velocity = std::min(m_velocity, 0.0);
    }
}

// The closed form of a critically damped spring over dt, exact for any
// step length.
void FollowMotion::spring(double dt)
{
    const double w = m_tuning.stiffness;
    const double gap = m_position - m_target;
    const double c = m_velocity + w * gap;
    const double decay = std::exp(-w * dt);
    const double newGap = (gap + c * dt) * decay;
    double velocity = (m_velocity - w * c * dt) * decay;
    double moved = (m_target + newGap) - m_position;
    const double limit = m_tuning.maxSpeed * dt;
    if (std::abs(moved) > limit) {
        moved = std::copysign(limit, moved);
        velocity = std::copysign(m_tuning.maxSpeed, moved);
    }
    m_position += moved;
    m_velocity = std::clamp(velocity, -m_tuning.maxSpeed, m_tuning.maxSpeed);
}

void FollowMotion::pace(double dt, double now)
{
    const double since = now - m_paceStart;
    double wanted = m_timedSpeed;
    if (since < m_tuning.keepPace) {
        wanted = m_keptSpeed;
    } else if (since < m_tuning.keepPace + m_tuning.easeToTimed) {
        const double part = (since - m_tuning.keepPace) / m_tuning.easeToTimed;
        wanted = m_keptSpeed + (m_timedSpeed - m_keptSpeed) * part;
    }
    wanted = std::clamp(wanted, -m_tuning.maxSpeed, m_tuning.maxSpeed);
    m_velocity += (wanted - m_velocity) * (1.0 - std::exp(-m_tuning.stiffness * dt));
    m_position += m_velocity * dt;
}
