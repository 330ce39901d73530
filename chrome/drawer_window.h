// A drawer: a borderless tool window that belongs to the VCR window and lies
// behind it while closed. The window system keeps a tool window above its
// owner, so the part of the drawer that lies under the owner is masked away;
// a drawer wholly under its owner is not mapped at all.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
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

    // Puts the drawer at a frame (described coordinates).
    void place(const QRectF &frame);
    bool isSliding() const { return slide && slide->state() == QAbstractAnimation::Running; }
    // Re-masks against the owner's current frame and shows or hides the drawer.
    void updateCover();

    // The slide in progress, if any.
    QPointer<QVariantAnimation> slide;

private:
    QWidget *m_owner;
    bool m_openToView = false;
};
