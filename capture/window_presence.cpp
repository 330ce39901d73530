/*
 * Tells listeners when the program's windows appear or disappear, by filtering the events of the
 * whole application. A burst of shows and hides leads to one queued changed(), after which a
 * listener can ask anyShown() for the settled state.
 */
#include "capture/window_presence.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

bool counts(const QWidget *widget)
{
    switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

} // namespace

WindowPresence::WindowPresence(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool WindowPresence::anyShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [](const QWidget *window) { return window->isVisible() && counts(window); });
}

bool WindowPresence::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow() && !m_pending) {
        m_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the signal, so a window shown or hidden by a listener queues
                // another round.
                m_pending = false;
                emit changed();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
