/*
 * Maps a float range onto the integer positions of a QSlider: the setters turn floats into step
 * counts, and a user's move turns the position back into a float. m_settingValue marks the
 * program's own changes, so that they neither overwrite the exact m_value nor emit
 * floatValueChanged.
 */
#include "chrome/float_slider.h"

#include <algorithm>
#include <cmath>

FloatSlider::FloatSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setFloatRange(0.0f, 1.0f, 0.01f);
    connect(this, &QSlider::valueChanged, this, &FloatSlider::takeSliderPosition);
}

void FloatSlider::setFloatRange(float minimum, float maximum, float step)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    m_step = step > 0 ? step : 1.0f;
    // A range of 0 to 1 in steps of 0.01 gives 100 steps and a page step of 10.
    const int steps = int(std::lround((double(m_maximum) - m_minimum) / m_step));
    m_settingValue = true;
    setRange(0, steps);
    setPageStep(std::max(1, steps / 10));
    m_settingValue = false;
    setFloatValue(m_value);
}

void FloatSlider::setFloatValue(float value)
{
    // Stored before the position is clamped, so a value outside the range still reads back as
    // given.
    m_value = value;
    const long position = std::lround((double(value) - m_minimum) / m_step);
    m_settingValue = true;
    setValue(int(std::clamp<long>(position, minimum(), maximum())));
    m_settingValue = false;
}

void FloatSlider::takeSliderPosition(int position)
{
    if (m_settingValue)
        return;
    // Computed in double and rounded to the step's decimals, so that a step
    // of 0.001 gives 0.01 and not 0.010000001.
    const double raw = double(m_minimum) + double(position) * m_step;
    const double decimals = std::max(0.0, std::ceil(-std::log10(double(m_step))));
    const double scale = std::pow(10.0, decimals);
    m_value = float(std::round(raw * scale) / scale);
    emit floatValueChanged(m_value);
}
