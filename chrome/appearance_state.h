// What the appearance keeps: the picture the status item shows.
#pragma once

#include <QString>

struct AppearanceState {
    QString statusItemImageName;
};
