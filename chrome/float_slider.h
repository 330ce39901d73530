// A slider whose value is a float between a minimum and a maximum, moved in
// fixed steps. A value set by the program is kept exactly (a stored 0.01
// reads back as 0.01), not rounded to the nearest step.
#pragma once

#include <QSlider>

class FloatSlider : public QSlider
{
    Q_OBJECT

public:
    explicit FloatSlider(QWidget *parent = nullptr);

    void setFloatRange(float minimum, float maximum, float step);
    float floatMinimum() const { return m_minimum; }
    float floatMaximum() const { return m_maximum; }

    float floatValue() const { return m_value; }
    // Truncated toward zero.
    int intValue() const { return int(m_value); }
    // Does not emit floatValueChanged.
    void setFloatValue(float value);

signals:
    // Sent when the user moves the slider.
    void floatValueChanged(float value);

private:
    void takeSliderPosition(int position);

    float m_minimum = 0.0f;
    float m_maximum = 1.0f;
    float m_step = 0.01f;
    float m_value = 0.0f;
    bool m_settingValue = false;
};
