// What the 3-2-1 countdown keeps: its check box, and whether it counts now.
#pragma once

class QCheckBox;

struct CountdownState {
    QCheckBox *countdownCheck = nullptr;
    bool countingDown = false;
};
