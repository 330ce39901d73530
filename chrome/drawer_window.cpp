#include "chrome/drawer_window.h"

#include <QPalette>
#include <QRegion>
#include <QVBoxLayout>

DrawerWindow::DrawerWindow(QWidget *owner, QWidget *content)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_owner(owner)
{
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void DrawerWindow::setOpenToView(bool open)
{
    m_openToView = open;
    apply();
}

void DrawerWindow::maskBehind(const QRect &ownerFrame)
{
    m_ownerFrame = ownerFrame;
    apply();
}

void DrawerWindow::apply()
{
    const QRect own(pos(), size());
    const QRegion shown = QRegion(own).subtracted(QRegion(m_ownerFrame));
    const bool ownerShown = m_owner && m_owner->isVisible();
    if (!m_openToView || !ownerShown || shown.isEmpty()) {
        hide();
        return;
    }
    setMask(shown.translated(-own.topLeft()));
    show();
}
