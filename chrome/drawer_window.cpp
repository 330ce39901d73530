/*
 * Both placing a drawer and opening it to view end in updateCover, which reads the owner's
 * geometry only at that moment, so it must run again after the owner moves.
 */
#include "chrome/drawer_window.h"

#include "platform/window_frames.h"

#include <QRegion>
#include <QVBoxLayout>

DrawerWindow::DrawerWindow(QWidget *owner, QWidget *content)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_owner(owner)
{
    // Window lists name the drawer after what it holds.
    setWindowTitle(content->windowTitle());
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void DrawerWindow::setOpenToView(bool open)
{
    m_openToView = open;
    updateCover();
}

void DrawerWindow::place(const QRectF &frame)
{
    setFrame(this, frame);
    updateCover();
}

void DrawerWindow::updateCover()
{
    // The drawer is frameless, so position and size give its whole screen rectangle, comparable
    // with the owner's frame.
    const QRect own(pos(), size());
    const QRegion shown = QRegion(own).subtracted(QRegion(m_owner->frameGeometry()));
    if (!m_openToView || !m_owner->isVisible() || shown.isEmpty()) {
        hide();
        return;
    }
    // Masks use the drawer's own coordinates: with its left edge at 700 and the owner ending at
    // 800, the mask starts at 100.
    setMask(shown.translated(-own.topLeft()));
    show();
}
