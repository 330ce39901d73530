#include "platform/window_frames.h"

#include "platform/geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRectF frameOf(const QWidget *window)
{
    const QRect outer = window->frameGeometry();
    return Geometry::forPrimaryScreen().toDescribed(QRect(outer.topLeft(), window->size()));
}

void setFrame(QWidget *window, const QRectF &frame)
{
    const QRect wanted = Geometry::forPrimaryScreen().toQt(frame);
    window->move(wanted.topLeft());
    window->resize(wanted.size());
}

void setStoredFrame(QWidget *window, const QRectF &frame)
{
    const QRect wanted = Geometry::forPrimaryScreen().toQt(frame);
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint()).expandedTo(QSize(1, 1));
    const QRect usable = usableFrame(wanted, minimum, screens);
    window->move(usable.topLeft());
    window->resize(usable.size());
}
