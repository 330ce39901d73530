// Step + paint of the teleprompter line for short and very long scripts,
// against a naive paint that draws the whole line every frame.
//
// Frames are measured while the line covers the whole view, so every
// script length draws the same amount: what differs is only the cost of
// the length itself. When the line's end comes into view, it is put back
// (untimed) to where it first covers the view again.
//
//   build/bench/bench_ticker [--benchmark_filter=...]
#include "bench_script.h"
#include "teleprompter/scroll_ticker.h"
#include "teleprompter/scroll_view.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

constexpr int kWidth = 1230;

QFont tickerFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setItalic(true);
    return font;
}

// The same arithmetic, painted by drawing the whole string every frame.
class NaiveTicker : public QWidget
{
public:
    NaiveTicker(const QString &text, int height)
        : m_text(text)
    {
        resize(kWidth, height);
        m_font = tickerFont();
        m_font.setPixelSize(int(0.8 * height));
        m_ticker.stringWidth = QFontMetricsF(m_font).horizontalAdvance(text);
    }

    void step() { m_ticker.step(height()); }
    double x() const { return m_ticker.x; }
    double stringWidth() const { return m_ticker.stringWidth; }
    void rewind() { m_ticker.rewind(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const std::optional<double> left = m_ticker.frame(width());
        if (!left)
            return;
        QPainter painter(this);
        painter.setFont(m_font);
        painter.setPen(Qt::red);
        painter.drawText(QPointF(*left, height() - QFontMetricsF(m_font).descent()), m_text);
    }

private:
    QString m_text;
    QFont m_font;
    ScrollTicker m_ticker;
};

scrollView &tickerView(int height, int length)
{
    static std::map<std::pair<int, int>, std::unique_ptr<scrollView>> views;
    auto &view = views[{height, length}];
    if (!view) {
        view = std::make_unique<scrollView>();
        view->resize(kWidth, height);
        view->refreshFont(tickerFont(), QColor(Qt::red));
        view->setText(benchScript(length));
    }
    return *view;
}

NaiveTicker &naiveView(int height, int length)
{
    static std::map<std::pair<int, int>, std::unique_ptr<NaiveTicker>> views;
    auto &view = views[{height, length}];
    if (!view)
        view = std::make_unique<NaiveTicker>(benchScript(length), height);
    return *view;
}

// Steps until the line covers the whole view.
template<typename View, typename Step>
void coverTheView(View &view, Step step)
{
    while (view.x() > -double(kWidth))
        step();
}

template<typename View, typename Step, typename Rewind>
void measure(benchmark::State &state, View &view, Step step, Rewind rewind)
{
    QImage image(kWidth, view.height(), QImage::Format_ARGB32_Premultiplied);
    rewind();
    coverTheView(view, step);
    for (auto _ : state) {
        step();
        view.render(&image);
        benchmark::ClobberMemory();
        if (view.x() + view.stringWidth() < 0) {
            state.PauseTiming();
            rewind();
            coverTheView(view, step);
            state.ResumeTiming();
        }
    }
}

void BM_TickerStepAndPaint(benchmark::State &state)
{
    scrollView &view = tickerView(int(state.range(0)), int(state.range(1)));
    struct Adapter {
        scrollView &v;
        double x() const { return v.point().x(); }
        double stringWidth() const { return v.stringWidth(); }
        int height() const { return v.height(); }
        void render(QImage *image) { v.render(image); }
    } adapter{view};
    measure(
        state, adapter, [&] { view.moveText(); }, [&] { view.reStartIT(); });
}

void BM_NaiveStepAndPaint(benchmark::State &state)
{
    NaiveTicker &view = naiveView(int(state.range(0)), int(state.range(1)));
    measure(
        state, view, [&] { view.step(); }, [&] { view.rewind(); });
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    for (int height : {70, 400})
        for (int length : {100, 10'000, 1'000'000})
            benchmark->Args({height, length});
    benchmark->ArgNames({"height", "chars"})->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_TickerStepAndPaint)->Apply(sizes);
BENCHMARK(BM_NaiveStepAndPaint)->Apply(sizes)->MinTime(0.2);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
