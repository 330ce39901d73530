// The teleprompter following the speaker: the microphone's sound goes to a
// recogniser biased to the line's text, the words it hears are placed in the
// script, and the line moves so the spoken word sits at the reading point, a
// third of the strip's width from its left edge; while the document rolls,
// the roll keeps the spoken line a third of the way down its view.
#pragma once

#include "capture/capture_session.h"
#include "voice/follow_motion.h"
#include "voice/script_words.h"
#include "voice/speech_models.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class SpeechRecognizer;
class WordMatcher;

class VoiceFollower : public QObject, public SpeechSink
{
    Q_OBJECT

public:
    // Seconds on a steady clock; tests pass their own.
    using Clock = std::function<double()>;

    explicit VoiceFollower(Clock clock = {}, QObject *parent = nullptr);
    ~VoiceFollower() override;
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The recogniser starts with the first model; false with a reason when the
    // model cannot be used.
    bool setModel(const SpeechModel &model, QString *reason = nullptr);

    // The line as the ticker shows it and the x of each of its words (split
    // at white space) within the line. A new text starts the script again;
    // the same text with new offsets (another font) keeps the place.
    void setLine(const QString &text, const QList<double> &wordOffsets);
    bool hasSpeakableWords() const { return !m_words.tokens.isEmpty(); }

    // Following on: the line is taken over from where it stands (x as the
    // ticker keeps it). Off: nextX() answers nothing and heard words are let go.
    void start(double x);
    // The line was put at x by hand while following: the place in the
    // script and the motion go on from there.
    void takeOverAt(double x);
    void stop();
    bool isFollowing() const { return m_following; }
    // The script word (split at white space) last heard; -1 before any.
    int lastSpokenWord() const;
    // Back to the start of the line, as at a restart.
    void restart();

    // The recogniser's hypothesis and its failure; public so tests hand them
    // in without audio.
    void hear(const QStringList &words, bool final);
    void recognitionFailed(const QString &reason);

    // The ticker's x for its next step in a strip of that width with the step
    // slider's speed in points/s; nothing when not following.
    std::optional<double> nextX(double viewWidth, double timedSpeed);

    // Where the top of the document's view is to be for the line's character
    // at that index to be read; nothing when it has no place there.
    using RollPlace = std::function<std::optional<double>(qsizetype character)>;
    // The top of the document's view for the roll's next step, moving on from
    // `currentTop` after a release and held within [0, maxTop]; the roll's
    // timed speed in points/s. Nothing when not following.
    std::optional<double> nextRollTop(const RollPlace &place, double currentTop, double maxTop, double timedSpeed);
    // The roll was started, stopped or moved by hand: its next step sets out
    // from where the view stands.
    void releaseRoll() { m_roll.started = false; }

    // From the session's streaming thread.
    void hearSpeech(const qint16 *samples, qsizetype count) override;

    // The level of a block of samples in dBFS (RMS; -inf for silence).
    static double levelOf(const qint16 *samples, qsizetype count);

signals:
    // At most about 20 times a second, on the follower's thread.
    void level(double dbfs);
    // Following cannot go on (or start); once per cause.
    void failed(const QString &reason);

private:
    // What follows the spoken word: the line or the roll, each in its own
    // points. Its target is asked anew at each step, as the strip's width,
    // the font or the document's layout may have changed.
    struct Track {
        FollowMotion motion;
        double aimedAt = -1; // the target last handed to the motion
        bool started = false;
    };
    using WordPlace = std::function<std::optional<double>(int word)>;

    double now() const { return m_clock(); }
    double readingOffset() const { return m_viewWidth * 2.0 / 3.0; }
    int tokenAtLinePosition(double position) const;
    // Brings `word` to the reading point of every track.
    void aimAt(int word);
    void steer(Track &track, const WordPlace &place, double timedSpeed);

    Clock m_clock;
    std::unique_ptr<SpeechRecognizer> m_recognizer;
    std::unique_ptr<WordMatcher> m_matcher;
    Track m_line;
    Track m_roll;
    QString m_text;
    ScriptWords m_words;
    QList<double> m_wordOffsets;
    QList<qsizetype> m_wordStarts; // where each word begins in m_text
    double m_viewWidth = 0;
    bool m_following = false;
    int m_lastToken = -1;
    int m_aimedWord = -1; // the script word brought to the reading point

    // Streaming thread only, apart from the atomic.
    std::chrono::steady_clock::time_point m_lastLevel;
    double m_loudest = -std::numeric_limits<double>::infinity();
};
