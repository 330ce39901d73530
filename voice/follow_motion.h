// How far the script has moved while it follows the speaker, in points
// along the script (the ticker's line or the document's height), growing
// as the reading goes on.
//
// The spoken word sets a target; the position follows it as a critically
// damped spring, so a new word never makes a jump and a stop never
// overshoots, and no faster than a cap. When speech goes on that matches
// nothing (the speaker ad-libs, noise), the position keeps the pace it had
// for a while and then eases to the timed pace of the step slider; when
// the speaker is silent it comes to rest at the last word.
#pragma once

class FollowMotion
{
public:
    struct Tuning {
        double stiffness = 5.0;    // 1/s: the spring's rate; after 1 s a gap has shrunk to 4 %
        double maxSpeed = 2000.0;  // points/s, either way
        double keepPace = 2.0;     // s of unmatched speech at the last pace before easing
        double easeToTimed = 2.0;  // s to go over from that pace to the timed one
        double unmatchedFor = 1.0; // s of unmatched speech before the pace takes over
        double silenceAfter = 1.0; // s without speech that end the pace
    };

    explicit FollowMotion(Tuning tuning);
    FollowMotion()
        : FollowMotion(Tuning{})
    { }

    // Starts at rest at `position`, as at a restart.
    void reset(double position, double now);
    // The place of the word just spoken, aimed at from the last step on.
    void setTarget(double position);
    // Speech was heard that matches nothing in the script.
    void unmatchedSpeech(double now);
    // The timed scroll's speed, in points/s.
    void setTimedSpeed(double pointsPerSecond) { m_timedSpeed = pointsPerSecond; }

    // Moves on to `now` and returns the position there.
    double advance(double now);
    // The script ends at `last`: the position goes no further and comes back
    // from there at once when an earlier word is spoken.
    void holdAtMost(double last);

    double position() const { return m_position; }
    double velocity() const { return m_velocity; }
    // Unmatched speech has gone on long enough for the pace to lead.
    bool pacing() const { return m_mode == Mode::Pace; }

private:
    enum class Mode { Spring, Pace };

    void spring(double dt);
    void pace(double dt, double now);

    Tuning m_tuning;
    Mode m_mode = Mode::Spring;
    double m_position = 0;
    double m_velocity = 0;
    double m_target = 0;
    double m_timedSpeed = 0;
    double m_readingPace = 0; // the velocity, averaged over a few seconds
    double m_now = 0;
    bool m_unmatched = false;    // unmatched speech since the last match
    double m_unmatchedSince = 0; // when it began
    double m_lastUnmatched = 0;  // when it was last heard
    double m_paceStart = 0;      // when the pace took over
    double m_keptSpeed = 0;      // the reading pace then
};
