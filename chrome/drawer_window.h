// A drawer: a borderless tool window that belongs to the VCR window and lies
// behind it while closed. The window system keeps a tool window above its
// owner, so the part of the drawer that lies under the owner is masked away;
// a drawer wholly under its owner is not mapped at all.
#pragma once

#include <QWidget>

class DrawerWindow : public QWidget
{
    Q_OBJECT

public:
    DrawerWindow(QWidget *owner, QWidget *content);

    // Whether the drawer is meant to be shown (it may still be wholly
    // hidden behind its owner).
    bool isOpenToView() const { return m_openToView; }
    void setOpenToView(bool open);

    // Re-masks against the owner's current outer frame (Qt coordinates).
    void maskBehind(const QRect &ownerFrame);

private:
    void apply();

    QWidget *m_owner;
    bool m_openToView = false;
    QRect m_ownerFrame;
};
