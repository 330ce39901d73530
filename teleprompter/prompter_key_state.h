// What the prompter's keys keep between presses: the sentences of the text
// last jumped in, where the roll was last taken, and the desktop's answer
// about global shortcuts.
#pragma once

#include "platform/global_shortcuts.h"
#include "teleprompter/prompter_keys.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

struct PrompterKeyState {
    QString sentenceText;
    QList<qsizetype> sentenceStarts;                   // of sentenceText
    std::optional<std::pair<int, qsizetype>> rollJump; // the view's top and the sentence it was taken to
    GlobalShortcutState globalShortcuts = GlobalShortcutState::Asking;
    QList<BoundShortcut> boundShortcuts; // once answered: those the desktop bound
};
