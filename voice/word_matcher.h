// Where the speaker is in the script, from the words a recogniser hears.
//
// Every heard word is one step. A step aligns the last few heard words
// (kContext, across utterances) against a window of the script around the
// current position (kBehind tokens back, kAhead ahead: room for a sentence
// or two skipped), so its cost depends on the window, never on the script's
// length. The alignment is a run: heard
// words that match script words in order, where a run may skip one or two
// script words per heard word, take one wrong word in the place of a script
// word or between two (a misrecognition) and say a word twice (a stutter),
// each at a small cost; anything else ends it and a new run begins. Words
// match exactly, as common US English homophones ("two" for "to") or as near
// misses (one or two edits, by length). The last heard word must itself
// match: words the script does not have never move the position.
//
// Each run that ends at a script token is weighed by its score plus a bias
// for where it lands: the next token is free, a short skip costs a little, a
// jump forward more and a jump back most; and each landing needs enough
// evidence: one word for the next token, two for a short skip, three matched
// words for a jump ahead and four for a jump back. A landing up to
// kHeardCredit tokens further on than a short skip, when as many words were
// heard since the position last moved, counts as a short skip: the reader
// went on while those words were misheard. A single common word
// matching far ahead cannot carry a jump, and text repeated further on loses
// to its nearer copy.
//
// Confidence is the landing run's score against that of three plain matches
// (1 and above); each heard word that matches nothing takes it down.
//
// A hypothesis that revises earlier words goes back to the position after
// the last word it kept and follows its new words from there.
#pragma once

#include "voice/script_words.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <vector>

class WordMatcher
{
public:
    explicit WordMatcher(QList<SpokenToken> tokens);

    struct Position {
        int token = -1;        // the last token spoken; -1 before any
        int word = -1;         // its script word
        double confidence = 0; // 0..1
        int heardSince = 0;    // words heard since the position last moved
    };

    // The recogniser's newest hypothesis of the utterance in progress: all its
    // words so far, which may differ from the previous call's (recognisers
    // revise). `final` closes the utterance; the next call begins a new one.
    Position hear(const QStringList &words, bool final);
    Position position() const { return m_position; }
    // Start again just before `token` (the user pressed restart or moved the
    // text); words heard so far no longer count.
    void restartAt(int token);

    // Heard words an alignment looks at, and the window it looks in.
    static constexpr int kContext = 8;
    static constexpr int kBehind = 40;
    static constexpr int kAhead = 60;
    static constexpr int kHeardCredit = 4;

private:
    struct Heard {
        QString text;
        int id = -1;       // in the script's vocabulary, homophones as one; -1 when the script lacks it
        qsizetype raw = 0; // the hypothesis word it comes from
        Position after;    // where the speaker was once it was heard
    };

    int idOf(const QString &word) const;
    float similarity(const Heard &heard, int token) const;
    void follow(qsizetype entry);
    void closeUtterance();

    QList<SpokenToken> m_tokens;
    QList<int> m_tokenIds;
    QHash<QString, int> m_ids;
    QList<Heard> m_history;   // the last words of earlier utterances
    QStringList m_hypothesis; // the utterance in progress as last heard
    QList<Heard> m_utterance; // its words in the tokens' form
    qsizetype m_ignored = 0;  // hypothesis words heard before a restart
    Position m_utteranceStart;
    Position m_position;
    std::vector<float> m_matched; // the alignment's scores, reused
    std::vector<float> m_replaced;
};
