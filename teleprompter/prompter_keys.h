// Keys that drive the prompter, for the keyboard and for presenters'
// clickers (which send Page Up and Page Down): the key table, the same
// actions as global shortcuts, and the sentence starts the page keys jump to.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class PrompterAction { PlayPause, Restart, Faster, Slower, NextSentence, PreviousSentence, LeaveFullScreen };

// The action of a key pressed in a prompter window (Qt::Key), if it has one.
std::optional<PrompterAction> prompterActionForKey(int key);

// The actions offered to the desktop as global shortcuts: an id that stays
// the same from run to run, a description the desktop's settings show, and
// a proposed trigger in the form the desktop portal takes.
struct GlobalPrompterShortcut {
    const char *id;
    PrompterAction action;
    const char *description;
    const char *trigger;
};
extern const std::array<GlobalPrompterShortcut, 6> kGlobalPrompterShortcuts;
std::optional<PrompterAction> prompterActionForShortcut(const QString &id);
// Whether the desktop has answered (binding all of them, some or none), is
// still asked, or offers none.
enum class GlobalShortcutState { Asking, Answered, Unavailable };

// Where each sentence of the text begins (character indexes, ascending).
QList<qsizetype> sentenceStarts(QStringView text);
// The start after `position`, or before it (the one before the start of the
// sentence `position` is in, when it stands at a sentence's start); nothing
// past either end.
std::optional<qsizetype> nextSentenceStart(const QList<qsizetype> &starts, qsizetype position);
std::optional<qsizetype> previousSentenceStart(const QList<qsizetype> &starts, qsizetype position);
