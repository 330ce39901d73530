// Label texts of the scroll controls and the guard of the vertical-step field.
#pragma once

#include <QString>

QString transparencyLabel(float sliderValue);
QString scrollStepLabel(int sliderValue);
QString scrollSmoothLabel(float sliderValue);

// The whole number a text field shows for its text: the leading integer
// ("7.9" → 7, "12abc" → 12), 0 when the text does not start with one.
int leadingInteger(const QString &text);

// The vertical step held to the range of its stored key.
int clampVerticalStep(int value);
