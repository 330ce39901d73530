// What the prompter output keeps between its actions: the window while it
// is open, its context menu, the strip's mirror switches, and whether the
// strip is out of the way of the full-screen output.
#pragma once

class PrompterOutputWindow;
class QAction;
class QMenu;

struct PrompterOutputState {
    PrompterOutputWindow *window = nullptr; // while it is open
    QMenu *outputMenu = nullptr;            // the output window's context menu
    QMenu *outputScreenMenu = nullptr;
    QAction *outputFollowsRoll = nullptr;
    QAction *outputFollowsLine = nullptr;
    QAction *outputMirrorH = nullptr;
    QAction *outputMirrorV = nullptr;
    QAction *outputFullScreen = nullptr;
    QMenu *stripMenu = nullptr; // the strip's context menu
    QAction *stripMirrorH = nullptr;
    QAction *stripMirrorV = nullptr;
    // The strip hidden because the full-screen output shares its screen; it
    // comes back when the output no longer does, unless it was shown (and
    // so perhaps hidden again) by other hands meanwhile.
    bool stripMadeWay = false;
};
