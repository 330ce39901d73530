// The document's upward roll: a 0.05-second timer moves a target line down
// the text by the step, and the view scrolls just far enough to show it.
// While the teleprompter follows the speaker's voice, the roll keeps the
// spoken line a third of the way down the view instead.
#include "app/app_delegate.h"

#include "document/my_doc_view.h"
#include "platform/window_frames.h"
#include "teleprompter/control_formats.h"

#include <QAbstractTextDocumentLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr std::chrono::milliseconds kRollTick{50};

// Scrolls by the least distance that makes the point (content coordinates)
// visible.
void scrollPointIntoView(QTextEdit *view, int y)
{
    QScrollBar *bar = view->verticalScrollBar();
    const int top = bar->value();
    const int height = view->viewport()->height();
    if (y < top)
        bar->setValue(y);
    else if (y > top + height)
        bar->setValue(y - height);
}

} // namespace

void AppDelegate::verticalScroll(QObject *)
{
    if (toggleVerticalButton->isCheckable())
        toggleVerticalButton->setChecked(true);
    QString title;
    if (scrollTimer) {
        scrollTimer.reset();
        title = QStringLiteral("Start Scrolling");
    } else {
        scrollTimer = std::make_unique<QTimer>();
        scrollTimer->setInterval(kRollTick);
        connect(scrollTimer.get(), &QTimer::timeout, this, [this] { startTheVerticalTimer(); });
        scrollTimer->start();
        title = QStringLiteral("STOP");
    }
    toggleVerticalButton->setText(title);
    rollTrack.rest(0);
    // The whole text laid out, so the target can lie anywhere in it.
    documentView->document()->documentLayout()->documentSize();
    yy = 0;
    // Back to the start of the text.
    scrollPointIntoView(documentView, 0);
    voiceFollowRollMoved();
    changeButtonsColor(toggleVerticalButton, Qt::red);
}

void AppDelegate::startTheVerticalTimer()
{
    if (followVoiceInRoll())
        return;
    if (yy == 0)
        yy = qint32(std::trunc(frameOf(textWindow).height() - 50));
    // The sum wraps around as a 32-bit integer does, without overflowing.
    const qint32 step = leadingInteger(scrollCount->text());
    yy = qint32(quint32(yy) + quint32(step));
    scrollPointIntoView(documentView, yy);

    // The view's top moves steadily by the step once the target passes the
    // bottom: read so, unless the roll has gone another way.
    const QScrollBar *bar = documentView->verticalScrollBar();
    const double now = steadySeconds();
    const double top = double(yy) - documentView->viewport()->height();
    const double speed = double(step) * (1000.0 / double(kRollTick.count()));
    rollTrack.setBounds(0, bar->maximum());
    rollTrack.keepSteady(now, top, speed, 2.0 * std::abs(step) + 1);
}

bool AppDelegate::followVoiceInRoll()
{
    const double timedSpeed = double(leadingInteger(scrollCount->text())) * (1000.0 / double(kRollTick.count()));
    const std::optional<double> top = spokenRollTop(timedSpeed);
    if (!top)
        return false;
    QScrollBar *bar = documentView->verticalScrollBar();
    bar->setValue(int(std::lround(*top)));
    rollTrack.setBounds(0, bar->maximum());
    rollTrack.step(steadySeconds(), bar->value());
    // Should following end, the timed roll goes on from here.
    yy = qint32(bar->value() + documentView->viewport()->height());
    return true;
}

void AppDelegate::settingScroolSpeed(QObject *)
{
    scrollCount->setText(QString::number(scrollSpeed->value()));
}

void AppDelegate::stylespress(QObject *sender)
{
    if (auto *button = qobject_cast<QAbstractButton *>(sender); button && button->isCheckable())
        button->setChecked(true);
    const bool visible = documentView->isRulerVisible();
    documentView->setUsesRuler(!visible);
    documentView->setRulerVisible(!visible);
}
