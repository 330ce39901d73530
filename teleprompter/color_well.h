// A button that shows and holds a colour, and the shared colour panel that
// sets it.
#pragma once

#include <QColor>
#include <QToolButton>

class QColorDialog;

// The one non-modal colour panel of the application, created at the first
// request.
QColorDialog *sharedColorPanel();

class ColorWell : public QToolButton
{
    Q_OBJECT

public:
    explicit ColorWell(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // Opens the colour panel on the well's colour; until the panel is
    // hidden, the colour chosen there goes into the well.
    void activate();
    bool isActive() const { return bool(m_panelConnection); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deactivate();

    QColor m_color = Qt::red;
    QMetaObject::Connection m_panelConnection;
};
