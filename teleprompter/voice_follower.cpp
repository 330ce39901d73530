/*
 * Turns recognised words into scroll positions. The recogniser's reports reach hear(), where the
 * matcher finds the place in the script and aimAt() sets one word as the aim of two tracks, the
 * line and the roll. Nothing moves at that moment: nextX() and nextRollTop() each steer their own
 * track to the aimed word and advance it by the clock. Sound comes in separately through
 * hearSpeech(), which also measures the level.
 */
#include "teleprompter/voice_follower.h"

#include "teleprompter/paced_track.h"
#include "teleprompter/word_offsets.h"
#include "voice/speech_recognizer.h"
#include "voice/word_matcher.h"

#include <algorithm>
#include <cmath>

namespace {

// The meter is told no more often than this.
constexpr std::chrono::milliseconds kLevelInterval{50};

} // namespace

VoiceFollower::VoiceFollower(Clock clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock(steadySeconds))
    , m_matcher(std::make_unique<WordMatcher>(QList<SpokenToken>{}))
{ }

VoiceFollower::~VoiceFollower() = default;

bool VoiceFollower::setModel(const SpeechModel &model, QString *reason)
{
    // A recogniser keeps its model: another model gets a fresh one.
    auto recognizer = std::make_unique<SpeechRecognizer>();
    // On failure the new recogniser is dropped and the earlier one stays in use, with its
    // connections.
    if (!recognizer->setModel(model, reason))
        return false;
    m_recognizer = std::move(recognizer);
    connect(m_recognizer.get(), &SpeechRecognizer::heard, this,
            [this](const QStringList &words, bool final, qint64) { hear(words, final); });
    connect(m_recognizer.get(), &SpeechRecognizer::failed, this, &VoiceFollower::recognitionFailed);
    // The line may have been set before there was a recogniser, so its words are handed over here
    // too.
    if (const QStringList tokens = m_words.texts(); !tokens.isEmpty())
        m_recognizer->setScript(tokens);
    return true;
}

void VoiceFollower::setLine(const QString &text, const QList<double> &wordOffsets)
{
    // Taken even for the same text: a new font moves the words but must not lose the reader's
    // place.
    m_wordOffsets = wordOffsets;
    if (text == m_text)
        return;
    m_text = text;
    m_words = scriptWords(text);
    m_wordStarts = wordStarts(text);
    m_matcher = std::make_unique<WordMatcher>(m_words.tokens);
    m_lastToken = -1;
    // The line starts again; the roll goes back to the start from where it is.
    m_line.motion.reset(0, now());
    aimAt(0);
    const QStringList tokens = m_words.texts();
    if (m_recognizer && !tokens.isEmpty())
        m_recognizer->setScript(tokens);
    if (m_following && tokens.isEmpty()) {
        stop();
        emit failed(tr("The script has no words that can be recognised."));
    }
}

void VoiceFollower::start(double x)
{
    if (m_following)
        return;
    if (!hasSpeakableWords()) {
        emit failed(tr("The script has no words that can be recognised."));
        return;
    }
    m_following = true;
    takeOverAt(x);
}

void VoiceFollower::takeOverAt(double x)
{
    m_line.motion.reset(-x, now());
    releaseRoll();
    // -x is the distance travelled. With a reading offset of 400 and x at -1300, the reading point
    // lies 900 into the line.
    const int token = tokenAtLinePosition(-x - readingOffset());
    m_matcher->restartAt(token);
    m_lastToken = token - 1;
    // The word to be read next waits at the reading point: before the
    // speaker begins, the line comes in and shows it.
    aimAt(token < m_words.tokens.size() ? m_words.tokens.at(token).word : 0);
}

int VoiceFollower::lastSpokenWord() const
{
    return m_matcher->position().word;
}

void VoiceFollower::stop()
{
    m_following = false;
}

void VoiceFollower::recognitionFailed(const QString &reason)
{
    stop();
    emit failed(reason);
}

void VoiceFollower::restart()
{
    m_matcher->restartAt(0);
    m_lastToken = -1;
    m_line.motion.reset(0, now());
    aimAt(0);
}

void VoiceFollower::aimAt(int word)
{
    m_aimedWord = word;
    // -1 stands for no target set, so the next steer() of each track passes the word's place on to
    // its motion.
    m_line.aimedAt = m_roll.aimedAt = -1;
}

void VoiceFollower::steer(Track &track, const WordPlace &place, double timedSpeed)
{
    // The place is asked for at each call, as a resize or a new font can shift it, but the motion
    // is told only of a change. No place leaves the earlier target standing.
    if (const std::optional<double> target = place(m_aimedWord); target && *target != track.aimedAt) {
        track.aimedAt = *target;
        track.motion.setTarget(*target);
    }
    track.motion.setTimedSpeed(timedSpeed);
}

int VoiceFollower::tokenAtLinePosition(double position) const
{
    // The last word starting at or before that point of the line.
    const auto after = std::upper_bound(m_wordOffsets.cbegin(), m_wordOffsets.cend(), position);
    // With offsets 0, 80 and 150, position 100 gives word 1; a position before the first word
    // gives 0 instead of -1. The search then finds that word's first token, or a later word's if
    // it has none, and ends at the token count when none follows. Both lists must be in rising
    // order.
    const int word = std::max(0, int(after - m_wordOffsets.cbegin()) - 1);
    const auto token = std::lower_bound(m_words.tokens.cbegin(), m_words.tokens.cend(), word,
                                        [](const SpokenToken &t, int w) { return t.word < w; });
    return int(token - m_words.tokens.cbegin());
}

void VoiceFollower::hear(const QStringList &words, bool final)
{
    if (!m_following)
        return;
    const WordMatcher::Position at = m_matcher->hear(words, final);
    const double moment = now();
    // Any change of token counts, so the aim also follows the matcher back. A report that repeats
    // the last token is treated as unmatched speech unless it is final.
    if (at.token != m_lastToken && at.word >= 0 && at.word < m_wordOffsets.size()) {
        m_lastToken = at.token;
        aimAt(at.word);
    } else if (!final) {
        // The recogniser reports while it hears speech (its final report
        // comes once the speech has ended): speech that leads nowhere in the
        // script.
        m_line.motion.unmatchedSpeech(moment);
        m_roll.motion.unmatchedSpeech(moment);
    }
}

std::optional<double> VoiceFollower::nextX(double viewWidth, double timedSpeed)
{
    if (!m_following)
        return std::nullopt;
    m_viewWidth = viewWidth;
    steer(
        m_line,
        [this](int word) -> std::optional<double> {
            if (word < 0 || word >= m_wordOffsets.size() || m_viewWidth <= 0)
                return std::nullopt;
            return m_wordOffsets.at(word) + readingOffset();
        },
        timedSpeed);
    m_line.motion.advance(now());
    // Past its last word the line would leave the strip and wrap round to
    // its start: it stops with the last word at the reading point.
    if (!m_wordOffsets.isEmpty())
        m_line.motion.holdAtMost(m_wordOffsets.constLast() + readingOffset());
    return -m_line.motion.position();
}

std::optional<double> VoiceFollower::nextRollTop(const RollPlace &place, double currentTop, double maxTop,
                                                 double timedSpeed)
{
    if (!m_following)
        return std::nullopt;
    if (!m_roll.started) {
        m_roll.motion.reset(currentTop, now());
        m_roll.aimedAt = -1;
        m_roll.started = true;
    }
    steer(
        m_roll,
        [this, &place](int word) -> std::optional<double> {
            if (word < 0 || word >= m_wordStarts.size())
                return std::nullopt;
            return place(m_wordStarts.at(word));
        },
        timedSpeed);
    m_roll.motion.advance(now());
    m_roll.motion.holdAtMost(maxTop);
    // std::clamp needs an upper bound no lower than the lower one: a maxTop of -20 becomes 0, and
    // the roll stays at its top.
    return std::clamp(m_roll.motion.position(), 0.0, std::max(0.0, maxTop));
}

void VoiceFollower::hearSpeech(const qint16 *samples, qsizetype count)
{
    if (m_recognizer)
        m_recognizer->pushAudio(samples, count);
    // Blocks between two reports are merged into their loudest, so a short peak still reaches the
    // meter.
    m_loudest = std::max(m_loudest, levelOf(samples, count));
    const auto moment = std::chrono::steady_clock::now();
    if (moment - m_lastLevel < kLevelInterval)
        return;
    m_lastLevel = moment;
    const double loudest = std::exchange(m_loudest, -std::numeric_limits<double>::infinity());
    // Queued, so the signal is sent from the follower's own thread, and a caller on another thread
    // does not wait for the slots.
    QMetaObject::invokeMethod(
        this, [this, loudest] { emit level(loudest); }, Qt::QueuedConnection);
}

// Root mean square in decibels relative to full scale: a constant 16384 is half of it and gives
// about -6. No samples or all zeros give minus infinity, which avoids a division by zero and the
// logarithm of zero.
double VoiceFollower::levelOf(const qint16 *samples, qsizetype count)
{
    if (count <= 0)
        return -std::numeric_limits<double>::infinity();
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double sample = double(samples[i]) / 32768.0;
        sum += sample * sample;
    }
    const double rms = std::sqrt(sum / double(count));
    return rms > 0 ? 20.0 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}
