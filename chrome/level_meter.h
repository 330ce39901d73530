// A small bar that shows how loud the microphone is heard: the level in
// dBFS from -60 (empty) to 0 (full), falling back slowly so a word's peak
// stays visible for a moment.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

class LevelMeter : public QWidget
{
    Q_OBJECT

public:
    explicit LevelMeter(QWidget *parent = nullptr);

    // The newest level; -inf or anything below -60 shows an empty bar.
    void setLevel(double dbfs);
    // The part of the bar shown, 0 to 1.
    double shown() const { return m_shown; }

    QSize sizeHint() const override { return {60, 10}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_shown = 0;
    QElapsedTimer m_sinceSet;
};
