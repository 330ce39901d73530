// The prompter output window: what a frame costs, mirrored or not, for a
// short and a 1 MB script; and how evenly a steady scroll advances from one
// presented frame to the next, for the output and for the strip.
//
//   build/bench/bench_prompter_output [--benchmark_filter=...]
//
// The evenness is measured over 10 s after the timed rows: the output
// window draws on its own frames at the display's 60 Hz; the strip draws at
// its timer's steps and a 60 Hz display presents the last one drawn, so the
// strip is read at 60 Hz moments. The figures are the 99th and the 1st
// percentile of the advance per presented frame over its median (1.00 and
// 1.00: every frame alike).
#include "bench_script.h"
#include "teleprompter/paced_track.h"
#include "teleprompter/prompter_output_window.h"
#include "teleprompter/scroll_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr QSize kScreen(1920, 1080);

// Frames of a scroll moving 300 pixels a second, drawn into an image the
// size of the screen. The pieces about to come into view are rendered
// between frames, untimed, as the window renders them after each frame.
void BM_OutputFrame(benchmark::State &state)
{
    const bool line = state.range(0) == 1;
    const bool mirrored = state.range(1) == 1;
    const qsizetype length = state.range(2);
    PrompterOutputWindow window;
    window.resize(kScreen);
    double moment = 0;
    PrompterOutputWindow::Source source;
    // Both move 300 pixels a second, round and round over the first 3000
    // pixels, which a 100-character line covers: frames of the two lengths
    // draw the same, and only the cost of the length itself differs. A
    // 100-character page is a screen tall (its text and black below) and
    // stays put.
    source.rollFraction = [&](double now) {
        const double range = window.pageHeight() - kScreen.height();
        return range > 0 ? std::fmod(now * 300.0, std::min(range, 3000.0)) / range : 0.0;
    };
    source.lineAtReadingPoint = [&](double now) { return std::fmod(now * 300.0, 3000.0) / 5.0; };
    source.linePixels = [] { return 60.0; };
    window.setSource(source);
    window.setScript(benchScript(length, u'\n'));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    window.setStyle(font, Qt::red);
    window.setFollows(line ? PrompterOutputWindow::Follows::Line : PrompterOutputWindow::Follows::Roll);
    window.setMirrored(mirrored, false);
    // A window's backing store on an opaque screen.
    QImage frame(kScreen, QImage::Format_RGB32);
    {
        // Laid out once, untimed.
        QPainter painter(&frame);
        window.drawFrame(painter, 0);
    }
    for (auto _ : state) {
        moment += 1.0 / 60.0;
        {
            QPainter painter(&frame);
            benchmark::DoNotOptimize(window.drawFrame(painter, moment));
        }
        // Between frames, as the window does after each.
        state.PauseTiming();
        window.prepareNextFrames();
        state.ResumeTiming();
    }
    state.SetLabel(QStringLiteral("%1%2, %3 characters")
                       .arg(line ? QStringLiteral("line") : QStringLiteral("roll"))
                       .arg(mirrored ? QStringLiteral(" mirrored") : QString())
                       .arg(length)
                       .toStdString());
}
BENCHMARK(BM_OutputFrame)
    ->ArgsProduct({{0, 1}, {0, 1}, {100, 10'000, 1'000'000}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// The 99th and the 1st percentile of the advances over their median.
std::pair<double, double> evenness(std::vector<double> advances)
{
    if (advances.size() < 10)
        return {0, 0};
    std::sort(advances.begin(), advances.end());
    const double median = advances[advances.size() / 2];
    const auto at = [&](double part) { return advances[size_t(double(advances.size() - 1) * part)] / median; };
    return median > 0 ? std::pair{at(0.99), at(0.01)} : std::pair{0.0, 0.0};
}

std::vector<double> advancesOf(const std::vector<double> &positions)
{
    std::vector<double> advances;
    for (size_t i = 1; i < positions.size(); ++i)
        advances.push_back(std::abs(positions[i] - positions[i - 1]));
    return advances;
}

void serveEventsFor(qint64 milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// 10 s of a steady roll in the output window, on its own frames.
void outputEvenness()
{
    PrompterOutputWindow window;
    window.resize(kScreen);
    window.setRefreshRate(60);
    PacedTrack track;
    track.steady(steadySeconds(), 0, 100.0);
    PrompterOutputWindow::Source source;
    source.rollFraction = [&](double now) { return track.at(now) / 100000.0; };
    window.setSource(source);
    window.setScript(benchScript(1'000'000, u'\n'));
    window.setStyle(QFont(QStringLiteral("DejaVu Sans")), Qt::red);
    std::vector<double> positions;
    window.setFrameWatcher([&](double position) { positions.push_back(position); });
    window.show();
    serveEventsFor(10'000);
    const auto [high, low] = evenness(advancesOf(positions));
    std::printf("output window, steady roll, 10 s: %zu frames, advance per frame p99 / median = %.2f (goal <= 1.10), "
                "p1 / median = %.2f\n",
                positions.size(), high, low);
}

// 10 s of the strip at its timer's steps, read at 60 Hz moments.
void stripEvenness()
{
    scrollView strip;
    strip.resize(1230, 70);
    strip.setText(benchScript(100'000, u'\n'));
    strip.startIT();
    std::vector<double> presented;
    // A 60 Hz display presents what was drawn last before each refresh.
    QTimer display;
    display.setTimerType(Qt::PreciseTimer);
    display.setInterval(1);
    const double start = steadySeconds();
    double refresh = start;
    QObject::connect(&display, &QTimer::timeout, [&] {
        if (steadySeconds() < refresh)
            return;
        presented.push_back(strip.point().x());
        refresh += 1.0 / 60.0;
    });
    display.start();
    serveEventsFor(10'000);
    const auto [high, low] = evenness(advancesOf(presented));
    std::printf("strip, timed steps every %.0f ms read at 60 Hz, 10 s: %zu frames, advance per frame p99 / median = "
                "%.2f, p1 / median = %.2f\n",
                double(strip.smoothFloat()) * 1000.0, presented.size(), high, low);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    outputEvenness();
    stripEvenness();
    return 0;
}
