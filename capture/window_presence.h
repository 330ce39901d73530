// Whether any window of the program is on screen: the three main windows,
// the drawers, the tips window, the font and colour panels, an alert. Menus
// and tool tips do not count.
#pragma once

#include <QObject>

class WindowPresence : public QObject
{
    Q_OBJECT

public:
    explicit WindowPresence(QObject *parent = nullptr);

    static bool anyShown();

signals:
    // A window was shown or hidden; told once for a burst (a window hiding
    // with its drawers), after the burst.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_pending = false;
};
