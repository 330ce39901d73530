// The floating teleprompter window: frameless, shadowless and translucent.
// Its background colour is painted with its alpha, so only the background
// becomes see-through while the text keeps its own colour.
#pragma once

#include <QColor>
#include <QWidget>

class TeleprompterWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TeleprompterWindow(QWidget *parent = nullptr);

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background = QColor::fromRgbF(1, 1, 1, 0.1f);
};
