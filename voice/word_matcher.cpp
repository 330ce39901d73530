// The run alignment of heard words against the window around the position.
#include "voice/word_matcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr float kNone = -std::numeric_limits<float>::infinity();

// Scores of a run: a match earns 1, a near miss less; skipping a script
// word, a wrong word and a word said twice cost a little.
constexpr float kMatch = 1.0f;
// Words of a few letters ("the", "on", "a") are heard everywhere and often
// misheard: they count for less.
constexpr qsizetype kShortWord = 3;
constexpr float kShortMatch = 0.6f;
constexpr float kNearMiss = 0.7f;
constexpr float kSkip = 0.3f;
constexpr float kWrongWord = 0.5f;
constexpr float kRepeat = 0.3f;
constexpr int kLongestSkip = 2;

// Evidence a landing needs, by how far it is from the position.
constexpr float kNextEvidence = 0.6f;
constexpr float kShortSkipEvidence = 1.5f;
constexpr float kJumpEvidence = 2.6f;
constexpr float kBackEvidence = 3.6f;
constexpr int kShortSkip = 3;
// A run this strong puts the position beyond doubt.
constexpr float kSure = 3.0f;
// Each heard word that matches nothing leaves less confidence.
constexpr double kUnmatchedDecay = 0.6;
// Words replayed when a revision reaches further back.
constexpr qsizetype kReplay = 16;

// How far a landing is from the position, as a bias and the evidence it needs.
struct Landing {
    float bias;
    float evidence;
};

Landing landing(int distance)
{
    if (distance == 0)
        return {0.0f, 0.0f};
    if (distance == 1)
        return {0.0f, kNextEvidence};
    if (distance > 1 && distance <= kShortSkip)
        return {-0.2f * float(distance - 1), kShortSkipEvidence};
    if (distance > 0)
        return {-1.0f - 0.01f * float(distance), kJumpEvidence};
    return {-1.5f + 0.01f * float(distance), kBackEvidence};
}

// Common US English homophones, spelt as the recogniser may write either.
const QHash<QString, QString> &homophones()
{
    // Groups part at '|', words at a space; a group's first word stands for all.
    static const QHash<QString, QString> table = [] {
        const QString groups =
            QStringLiteral("to too two|for four fore|there their they're|right write rite|know no|knew new|hear here|"
                           "where wear|weather whether wether|by buy bye|see sea|son sun|one won|eight ate|our hour|"
                           "would wood|whole hole|peace piece|week weak|made maid|meet meat|plain plane|pair pear|"
                           "principal principle|its it's|your you're|whose who's|which witch|wait weight|break brake|"
                           "sell cell|sent cent scent|flour flower|male mail|tale tail|road rode|allowed aloud|"
                           "aisle isle i'll|bear bare|blue blew|dear deer|fair fare|great grate|higher hire|in inn|"
                           "missed mist|past passed|poor pour pore|rain reign rein|real reel|sale sail|seen scene|"
                           "so sew sow|some sum|stare stair|steal steel|through threw|way weigh|we wee|be bee|"
                           "site sight cite|council counsel|air heir|ad add|die dye|i'd eyed|morning mourning|"
                           "patience patients|presence presents|role roll|rows rose|tied tide|waste waist|wholly holy");
        QHash<QString, QString> canonical;
        for (const QString &group : groups.split(QLatin1Char('|'))) {
            const QStringList words = group.split(QLatin1Char(' '));
            for (const QString &word : words)
                canonical.insert(word, words.first());
        }
        return canonical;
    }();
    return table;
}

QString canonical(const QString &word)
{
    return homophones().value(word, word);
}

// Levenshtein distance when it is at most `limit`, else limit + 1.
int boundedEditDistance(QStringView a, QStringView b, int limit)
{
    if (std::abs(a.size() - b.size()) > limit)
        return limit + 1;
    std::array<int, 64> previous{};
    std::array<int, 64> current{};
    if (b.size() >= qsizetype(previous.size()))
        return limit + 1;
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        int rowBest = current[0];
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({replace, previous[j] + 1, current[j - 1] + 1});
            rowBest = std::min(rowBest, current[j]);
        }
        if (rowBest > limit)
            return limit + 1;
        std::swap(previous, current);
    }
    return std::min(previous[b.size()], limit + 1);
}

// Edits a near miss may have: none for short words, where one letter makes
// another word, then one per four letters up to two.
int nearMissLimit(qsizetype length)
{
    if (length < 4)
        return 0;
    return length < 8 ? 1 : 2;
}

} // namespace

WordMatcher::WordMatcher(QList<SpokenToken> tokens)
    : m_tokens(std::move(tokens))
{
    m_tokenIds.reserve(m_tokens.size());
    for (const SpokenToken &token : std::as_const(m_tokens)) {
        const QString key = canonical(token.text);
        auto it = m_ids.constFind(key);
        if (it == m_ids.constEnd())
            it = m_ids.insert(key, int(m_ids.size()));
        m_tokenIds.append(*it);
    }
}

int WordMatcher::idOf(const QString &word) const
{
    return m_ids.value(canonical(word), -1);
}

float WordMatcher::similarity(const Heard &heard, int token) const
{
    const int id = m_tokenIds[token];
    if (heard.id == id)
        return m_tokens[token].text.size() <= kShortWord ? kShortMatch : kMatch;
    const QString &text = m_tokens[token].text;
    const int limit = nearMissLimit(std::min(heard.text.size(), text.size()));
    if (limit == 0)
        return 0.0f;
    const int distance = boundedEditDistance(heard.text, text, limit);
    if (distance > limit)
        return 0.0f;
    return kNearMiss - 0.1f * float(distance - 1);
}

WordMatcher::Position WordMatcher::hear(const QStringList &words, bool final)
{
    const Position previous = m_position;
    qsizetype kept = 0;
    while (kept < words.size() && kept < m_hypothesis.size() && words[kept] == m_hypothesis[kept])
        ++kept;
    m_ignored = std::min(m_ignored, words.size());
    kept = std::max(kept, m_ignored);
    while (!m_utterance.isEmpty() && m_utterance.last().raw >= kept)
        m_utterance.removeLast();
    m_position = m_utterance.isEmpty() ? m_utteranceStart : m_utterance.last().after;

    const qsizetype firstNew = m_utterance.size();
    for (qsizetype raw = kept; raw < words.size(); ++raw) {
        const QStringList parts = normalizedWord(words[raw]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &part : parts)
            m_utterance.append(Heard{part, idOf(part), raw, {}});
    }
    // A revision reaching far back replays only its last words; the ones
    // before them still give the replayed ones their context.
    const qsizetype replayFrom = std::max(firstNew, m_utterance.size() - kReplay);
    // Words not replayed were followed when they were first heard: the
    // place they led to stands, not the one before them.
    if (replayFrom > firstNew)
        m_position = previous;
    for (qsizetype entry = firstNew; entry < m_utterance.size(); ++entry) {
        if (entry >= replayFrom)
            follow(entry);
        m_utterance[entry].after = m_position;
    }
    m_hypothesis = words;
    if (final)
        closeUtterance();
    return m_position;
}

void WordMatcher::closeUtterance()
{
    m_history.append(m_utterance);
    if (m_history.size() > kContext)
        m_history.remove(0, m_history.size() - kContext);
    m_utterance.clear();
    m_hypothesis.clear();
    m_ignored = 0;
    m_utteranceStart = m_position;
}

void WordMatcher::restartAt(int token)
{
    const int before = std::clamp(token, 0, int(m_tokens.size())) - 1;
    m_position = Position{before, before >= 0 ? m_tokens[before].word : -1, 0.0};
    m_utteranceStart = m_position;
    m_history.clear();
    m_utterance.clear();
    m_ignored = m_hypothesis.size();
}

void WordMatcher::follow(qsizetype entry)
{
    if (m_tokens.isEmpty())
        return;

    // The heard words to align, oldest first, ending with this one.
    std::array<const Heard *, kContext> context{};
    int count = 0;
    for (qsizetype i = entry; i >= 0 && count < kContext; --i)
        context[kContext - 1 - count++] = &m_utterance[i];
    for (qsizetype i = m_history.size() - 1; i >= 0 && count < kContext; --i)
        context[kContext - 1 - count++] = &m_history[i];
    const Heard *const *heard = context.data() + (kContext - count);

    const int position = m_position.token;
    const int first = std::max(0, position - kBehind);
    const int last = std::min(int(m_tokens.size()) - 1, std::max(position, 0) + kAhead);
    const int width = last - first + 1;
    m_matched.assign(size_t(count) * size_t(width), kNone);
    m_replaced.assign(size_t(count) * size_t(width), kNone);
    const auto at = [width](int row, int column) { return size_t(row) * size_t(width) + size_t(column); };

    for (int row = 0; row < count; ++row) {
        for (int column = 0; column < width; ++column) {
            // The best run that the word before ended in, given that this
            // word lands on this column: after a skip of up to kLongestSkip
            // script words, or on the same token as a repeat.
            float before = 0.0f;
            float beforeWrong = kNone;
            if (row > 0) {
                for (int step = 1; step <= kLongestSkip + 1 && step <= column; ++step) {
                    const size_t from = at(row - 1, column - step);
                    const float cost = kSkip * float(step - 1);
                    before = std::max({before, m_matched[from] - cost, m_replaced[from] - cost});
                    if (step <= kLongestSkip)
                        beforeWrong = std::max(beforeWrong, m_matched[from] - cost);
                }
                // A word heard in excess stays on the token the run ended on.
                beforeWrong = std::max(beforeWrong, m_matched[at(row - 1, column)]);
            }
            const float score = similarity(*heard[row], first + column);
            if (score > 0.0f) {
                const float repeat = row > 0 ? m_matched[at(row - 1, column)] - kRepeat : kNone;
                m_matched[at(row, column)] = score + std::max(before, repeat);
            } else if (beforeWrong > 0.0f) {
                m_replaced[at(row, column)] = beforeWrong - kWrongWord;
            }
        }
    }

    int bestToken = -1;
    float bestTotal = kNone;
    float bestRun = 0.0f;
    for (int column = 0; column < width; ++column) {
        const float run = m_matched[at(count - 1, column)];
        if (run == kNone)
            continue;
        const int distance = first + column - position;
        Landing land = landing(distance);
        // Landing about as far on as words were heard since the position
        // moved: the reader went on while they were misheard, not a jump.
        if (distance > kShortSkip && distance <= kShortSkip + std::min(m_position.heardSince, kHeardCredit))
            land = landing(kShortSkip);
        const float total = run + land.bias;
        if (run >= land.evidence && total > bestTotal) {
            bestTotal = total;
            bestToken = first + column;
            bestRun = run;
        }
    }
    if (bestToken < 0) {
        m_position.confidence *= kUnmatchedDecay;
        ++m_position.heardSince;
        return;
    }
    m_position = Position{bestToken, m_tokens[bestToken].word, std::min(1.0, double(bestRun) / kSure)};
}
