// The teleprompter's controls: step and smoothness sliders, transparency,
// play/pause, restart, and the guard of the vertical-step field.
#include "app/app_delegate.h"

#include "chrome/float_slider.h"
#include "document/my_doc_view.h"
#include "teleprompter/control_formats.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Actions sent by a button first turn the button's state on.
void setSenderStateOn(QObject *sender)
{
    if (auto *button = qobject_cast<QAbstractButton *>(sender); button && button->isCheckable())
        button->setChecked(true);
}

} // namespace

void AppDelegate::speedandsmoothChanged(QObject *)
{
    speedD->setText(scrollStepLabel(speedS->intValue()));
    smoothD->setText(scrollSmoothLabel(smoothS->floatValue()));
    myScroll->setSpeedInt(speedS->intValue());
    myScroll->setSmoothFloat(smoothS->floatValue());
    myScroll->reStartIT();
}

void AppDelegate::transparencyChanged(QObject *)
{
    transD->setText(transparencyLabel(transS->floatValue()));
    scrollDadWindow->setBackgroundColor(QColor::fromRgbF(1.0f, 1.0f, 1.0f, transS->floatValue()));
}

void AppDelegate::playPauseScroll(QObject *sender)
{
    setSenderStateOn(sender);
    // Only a line about to move waits for the countdown.
    if (myScroll->state() != scrollView::State::Moving && !countDown())
        return;
    myScroll->playPauseIT();
}

void AppDelegate::reStartScroll(QObject *sender)
{
    setSenderStateOn(sender);
    myScroll->refreshFont(myFont0.value_or(myScroll->useFont()), fontColor);
    myScroll->setText(documentView->toPlainText());
    if (countdownWanted()) {
        // The line waits at its start while the numbers are shown.
        myScroll->stopIT();
        if (!countDown())
            return;
    }
    myScroll->reStartIT();
}

void AppDelegate::controlTextDidChange(QObject *field)
{
    if (field != scrollCount)
        return;
    const int value = clampVerticalStep(leadingInteger(scrollCount->text()));
    const QString shown = QString::number(value);
    if (scrollCount->text() != shown)
        scrollCount->setText(shown);
}
