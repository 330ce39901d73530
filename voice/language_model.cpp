#include "voice/language_model.h"

#include "voice/pronunciations.h"

#include <QHash>

#include <cmath>
#include <map>
#include <vector>

namespace {

// An utterance is the speech between two pauses, and a speaker pauses about
// this often: the end of an utterance is counted once per so many words, so
// that it is as likely after a word as it is in speech.
constexpr int kWordsPerUtterance = 8;

// Witten-Bell's escape count, the number of different words seen after a
// word, weighed down: a script is read in its own order far more often than
// a count of one or two can tell, and the rest is left for the speaker who
// skips. A tenth keeps about a tenth of the probability after a word seen
// once for the words that did not follow it (measured on synthetic speech:
// 0.76 word accuracy on a skipped sentence against 0.61 at full weight).
constexpr double kEscapeWeight = 0.1;

const QString kSentenceStart = QStringLiteral("<s>");
const QString kSentenceEnd = QStringLiteral("</s>");

QString log10Text(double probability)
{
    return QString::number(std::log10(probability), 'f', 6);
}

} // namespace

// Witten-Bell discounting, interpolated, written as a back-off model:
//   P(w)     = (c(w) + 1) / (N + V)              every word keeps some probability
//   P(w | h) = (c(h w) + T(h) P(w)) / (c(h) + T(h)) for the words seen after h
//   bow(h)   = T(h) / (c(h) + T(h))              the rest, spread as the unigrams are
// with T(h) the weighed number of different words seen after h. An utterance may
// begin anywhere in the script, so <s> has no bigrams and backs off whole.
ScriptLanguageModel buildScriptLanguageModel(const QStringList &tokens, const Pronunciations &pronunciations)
{
    ScriptLanguageModel model;
    QHash<QString, int> ids;
    std::vector<qint64> counts;
    // Successor counts of each word, the end of the utterance as id -1.
    std::vector<std::map<int, qint64>> successors;
    int previous = -1;
    qint64 total = 0;
    for (const QString &token : tokens) {
        if (!pronunciations.contains(token)) {
            if (!model.skipped.contains(token))
                model.skipped.append(token);
            previous = -1;
            continue;
        }
        auto found = ids.constFind(token);
        if (found == ids.constEnd()) {
            found = ids.insert(token, int(model.words.size()));
            model.words.append(token);
            counts.push_back(0);
            successors.emplace_back();
        }
        const int id = found.value();
        ++counts[size_t(id)];
        ++total;
        if (previous >= 0)
            ++successors[size_t(previous)][id];
        previous = id;
    }
    if (model.words.isEmpty())
        return model;
    if (previous >= 0)
        ++successors[size_t(previous)][-1]; // the script's last word ends it

    const qint64 endCount = std::max<qint64>(1, (total + kWordsPerUtterance - 1) / kWordsPerUtterance);
    const double unigramTotal = double(total + endCount + qint64(model.words.size()) + 1);
    const auto unigram = [&](int id) { return double((id < 0 ? endCount : counts[size_t(id)]) + 1) / unigramTotal; };
    const auto word = [&](int id) { return id < 0 ? kSentenceEnd : model.words.at(id); };

    QString unigrams;
    QString bigrams;
    qsizetype bigramCount = 0;
    unigrams += QStringLiteral("-99.000000 %1 0.000000\n").arg(kSentenceStart); // never predicted
    unigrams += QStringLiteral("%1 %2\n").arg(log10Text(unigram(-1)), kSentenceEnd);
    for (int id = 0; id < int(model.words.size()); ++id) {
        const std::map<int, qint64> &after = successors[size_t(id)];
        qint64 historyCount = 0;
        for (const auto &[next, count] : after)
            historyCount += count;
        const double types = kEscapeWeight * double(after.size());
        const double denominator = double(historyCount) + types;
        const double backoff = after.empty() ? 1.0 : types / denominator;
        unigrams += QStringLiteral("%1 %2 %3\n").arg(log10Text(unigram(id)), word(id), log10Text(backoff));
        for (const auto &[next, count] : after) {
            const double probability = (double(count) + types * unigram(next)) / denominator;
            bigrams += QStringLiteral("%1 %2 %3\n").arg(log10Text(probability), word(id), word(next));
            ++bigramCount;
        }
    }

    // Without a single pair of neighbours the model is of unigrams alone: readers refuse an empty section.
    model.arpa = QStringLiteral("\\data\\\nngram 1=%1\n").arg(model.words.size() + 2);
    if (bigramCount > 0)
        model.arpa += QStringLiteral("ngram 2=%1\n").arg(bigramCount);
    model.arpa += QStringLiteral("\n\\1-grams:\n") + unigrams;
    if (bigramCount > 0)
        model.arpa += QStringLiteral("\n\\2-grams:\n") + bigrams;
    model.arpa += QStringLiteral("\n\\end\\\n");
    for (const QString &known : std::as_const(model.words))
        model.dictionary += pronunciations.lines(known).join(u'\n') + u'\n';
    return model;
}
