// The matcher's cost of one more heard word, for a short and a very long
// script read from the middle: the window it looks in should make both cost
// the same. Prints the ratio of the two at the end.
//
//   build/bench/bench_word_matcher [--benchmark_filter=...]
#include "voice/word_matcher.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Each utterance the reader speaks before a pause.
constexpr int kUtterance = 12;

// English words drawn at random (fixed seed), so common words recur as they
// do in a script.
QString script(int words)
{
    static const QStringList vocabulary =
        QStringLiteral(
            "the the the a a and and of of to to in is it that we you for on with as this be at by not are "
            "good evening welcome tonight look how teleprompter keeps speaker eyes lens line after while words roll "
            "even pace camera reads script scrolls translucent strip window document moves recognised machine "
            "people story morning mountains bags drove packed week year every single shore sea shells quick brown "
            "fox jumps over lazy dog light sound voice picture moment minute second place time world country city "
            "river music friend family house garden table letter question answer reason problem idea")
            .split(QLatin1Char(' '));
    std::mt19937 random(20261214);
    std::uniform_int_distribution<qsizetype> pick(0, vocabulary.size() - 1);
    QStringList text;
    text.reserve(words);
    for (int i = 0; i < words; ++i)
        text << vocabulary[pick(random)];
    return text.join(QLatin1Char(' '));
}

void BM_HearOneMoreWord(benchmark::State &state)
{
    const QList<SpokenToken> tokens = scriptWords(script(int(state.range(0)))).tokens;
    WordMatcher matcher(tokens);
    const int middle = int(tokens.size() / 2);
    // The growing hypotheses of one utterance read from the middle.
    std::vector<QStringList> hypotheses;
    QStringList heard;
    for (int i = 0; i < kUtterance; ++i) {
        heard << tokens[middle + i].text;
        hypotheses.push_back(heard);
    }

    matcher.restartAt(middle);
    int next = 0;
    int onTrack = 0;
    for (auto _ : state) {
        const bool final = next == kUtterance - 1;
        const WordMatcher::Position position = matcher.hear(hypotheses[size_t(next)], final);
        benchmark::DoNotOptimize(position);
        onTrack += position.token == middle + next ? 1 : 0;
        if (final) {
            matcher.restartAt(middle);
            next = 0;
        } else {
            ++next;
        }
    }
    state.counters["on track"] = benchmark::Counter(double(onTrack) / double(state.iterations()));
    state.SetLabel(std::to_string(tokens.size()) + " tokens");
}

// The console's report, keeping each size's time per update for the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular)
    { }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.args] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_HearOneMoreWord)->Arg(100)->Arg(100'000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto shortScript = reporter.times.find("100");
    const auto longScript = reporter.times.find("100000");
    if (shortScript != reporter.times.end() && longScript != reporter.times.end() && shortScript->second > 0)
        std::printf("100 000 words / 100 words: %.2f\n", longScript->second / shortScript->second);
    benchmark::Shutdown();
    return 0;
}
