// The document's upward roll: a 0.05-second timer moves a target line down
// the text by the step, and the view scrolls just far enough to show it.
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
    // The whole text laid out, so the target can lie anywhere in it.
    documentView->document()->documentLayout()->documentSize();
    yy = 0;
    // Back to the start of the text.
    scrollPointIntoView(documentView, 0);
    changeButtonsColor(toggleVerticalButton, Qt::red);
}

void AppDelegate::startTheVerticalTimer()
{
    if (yy == 0)
        yy = qint32(std::trunc(frameOf(textWindow).height() - 50));
    // The sum wraps around as a 32-bit integer does, without overflowing.
    yy = qint32(quint32(yy) + quint32(leadingInteger(scrollCount->text())));
    scrollPointIntoView(documentView, yy);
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
