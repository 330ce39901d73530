/*
 * Paints the window's background in one colour, its transparency included.
 */
#include "teleprompter/teleprompter_window.h"

#include <QPaintEvent>
#include <QPainter>

TeleprompterWindow::TeleprompterWindow(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void TeleprompterWindow::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void TeleprompterWindow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Source mode replaces the pixels, alpha and all, instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), m_background);
}
