// The motion that follows the spoken word, stepped at the ticker's 100 Hz.
#include "voice/follow_motion.h"

#include <QTest>

#include <algorithm>
#include <functional>

namespace {

constexpr double kTick = 0.01;

// Steps `motion` from `from` to `to` seconds, calling `each` with the time
// and the position after every step.
void run(FollowMotion &motion, double from, double to, const std::function<void(double, double)> &each = {})
{
    for (double now = from + kTick; now <= to + 1e-9; now += kTick) {
        const double position = motion.advance(now);
        if (each)
            each(now, position);
    }
}

} // namespace

class FollowMotionTest : public QObject
{
    Q_OBJECT

private slots:
    void reachesTheWordWithoutJumpOrOvershoot();
    void neverFasterThanTheCap();
    void followsASteadyReader();
    void unmatchedSpeechKeepsThePaceThenTheTimedOne();
    void silenceAfterUnmatchedSpeechComesToRest();
    void shortUnmatchedSpeechThenSilenceNeverPaces();
};

void FollowMotionTest::reachesTheWordWithoutJumpOrOvershoot()
{
    FollowMotion motion;
    motion.reset(0, 0);
    motion.setTarget(60);
    double previous = 0;
    double largestStep = 0;
    run(motion, 0, 1.0, [&](double, double position) {
        QVERIFY(position >= previous);
        QVERIFY(position <= 60.0);
        largestStep = qMax(largestStep, position - previous);
        previous = position;
    });
    QVERIFY2(previous > 57.0, qPrintable(QString::number(previous))); // settled within a second
    QVERIFY2(largestStep < 60.0 * 0.1, qPrintable(QString::number(largestStep)));
}

void FollowMotionTest::neverFasterThanTheCap()
{
    FollowMotion::Tuning tuning;
    tuning.maxSpeed = 500;
    FollowMotion motion(tuning);
    motion.reset(0, 0);
    motion.setTarget(100000);
    double previous = 0;
    run(motion, 0, 2.0, [&](double, double position) {
        QVERIFY(position - previous <= 500 * kTick + 1e-9);
        previous = position;
    });
    QVERIFY(previous > 900); // and at the cap most of the time
}

// Words arrive every 0.3 s, 45 points apart (150 points/s): the position
// keeps within about a word of the spoken one and never goes back.
void FollowMotionTest::followsASteadyReader()
{
    FollowMotion motion;
    motion.reset(0, 0);
    double target = 0;
    double previous = 0;
    double worstLag = 0;
    for (int word = 1; word <= 40; ++word) {
        const double at = (word - 1) * 0.3;
        target = word * 45.0;
        motion.setTarget(target);
        run(motion, at, at + 0.3, [&](double now, double position) {
            QVERIFY(position >= previous - 1e-9);
            previous = position;
            if (now > 3.0)
                worstLag = qMax(worstLag, target - position);
        });
    }
    QVERIFY2(worstLag < 45.0 * 2, qPrintable(QString::number(worstLag)));
    QVERIFY(motion.velocity() > 100 && motion.velocity() < 200);
}

void FollowMotionTest::unmatchedSpeechKeepsThePaceThenTheTimedOne()
{
    FollowMotion motion;
    motion.setTimedSpeed(50);
    motion.reset(0, 0);
    // Reading at 150 points/s for 6 s, a word every 0.1 s.
    for (int step = 1; step <= 60; ++step) {
        motion.setTarget(step * 15.0);
        run(motion, (step - 1) * 0.1, step * 0.1);
    }
    const double readingSpeed = motion.velocity();
    QVERIFY2(readingSpeed > 120, qPrintable(QString::number(readingSpeed)));
    // Then speech that matches nothing, heard every 0.2 s.
    double speedWhileKept = 0;
    for (double at = 6.0; at < 14.0; at += 0.2) {
        motion.unmatchedSpeech(at);
        run(motion, at, at + 0.2);
        if (qAbs(at + 0.2 - 8.4) < 1e-6) // unmatched 1 s, then 1.4 s at the kept pace
            speedWhileKept = motion.velocity();
    }
    QVERIFY(motion.pacing());
    QVERIFY2(speedWhileKept > readingSpeed * 0.7, qPrintable(QString::number(speedWhileKept)));
    QVERIFY2(qAbs(motion.velocity() - 50) < 5, qPrintable(QString::number(motion.velocity())));
}

void FollowMotionTest::silenceAfterUnmatchedSpeechComesToRest()
{
    FollowMotion motion;
    motion.setTimedSpeed(80);
    motion.reset(0, 0);
    for (double at = 0; at < 6.0; at += 0.2) {
        motion.unmatchedSpeech(at);
        run(motion, at, at + 0.2);
    }
    QVERIFY(motion.pacing());
    run(motion, 6.0, 8.5);
    QVERIFY(!motion.pacing());
    QVERIFY2(qAbs(motion.velocity()) < 2, qPrintable(QString::number(motion.velocity())));
}

// The last word's sound goes on a moment after it was matched, then the
// speaker pauses: the position stays at the word.
void FollowMotionTest::shortUnmatchedSpeechThenSilenceNeverPaces()
{
    FollowMotion motion;
    motion.setTimedSpeed(80);
    motion.reset(0, 0);
    motion.setTarget(100);
    run(motion, 0, 2.0);
    for (double at = 2.0; at < 2.7; at += 0.2) {
        motion.unmatchedSpeech(at);
        run(motion, at, at + 0.2);
    }
    double furthest = 0;
    run(motion, 2.8, 6.0, [&](double, double position) { furthest = std::max(furthest, position); });
    QVERIFY(!motion.pacing());
    QVERIFY2(furthest < 100.1, qPrintable(QString::number(furthest)));
}

QTEST_GUILESS_MAIN(FollowMotionTest)
#include "test_follow_motion.moc"
