/*
 * Maps input to prompter actions and finds the places in a script where sentences begin. Key
 * presses go through a switch, while desktop shortcut ids are looked up in a table that also
 * carries the description and proposed trigger. Jumps by sentence take two steps: the text is
 * first cut into an ascending list of starts, and then that list is searched around a position. No
 * state is kept between calls, so a list must be built again when its text changes.
 */
#include "teleprompter/prompter_keys.h"

#include <QTextBoundaryFinder>

#include <algorithm>

const std::array<GlobalPrompterShortcut, 6> kGlobalPrompterShortcuts{{
    {"play-pause", PrompterAction::PlayPause, "Teleprompter: play or pause", "CTRL+ALT+space"},
    {"restart", PrompterAction::Restart, "Teleprompter: back to the start", "CTRL+ALT+Home"},
    {"faster", PrompterAction::Faster, "Teleprompter: scroll faster", "CTRL+ALT+Up"},
    {"slower", PrompterAction::Slower, "Teleprompter: scroll slower", "CTRL+ALT+Down"},
    {"next-sentence", PrompterAction::NextSentence, "Teleprompter: next sentence", "CTRL+ALT+Page_Down"},
    {"previous-sentence", PrompterAction::PreviousSentence, "Teleprompter: previous sentence", "CTRL+ALT+Page_Up"},
}};

std::optional<PrompterAction> prompterActionForKey(int key)
{
    switch (key) {
    case Qt::Key_Space:
        return PrompterAction::PlayPause;
    case Qt::Key_Home:
        return PrompterAction::Restart;
    case Qt::Key_Up:
    case Qt::Key_Plus:
    case Qt::Key_Equal: // + without Shift on most layouts
        return PrompterAction::Faster;
    case Qt::Key_Down:
    case Qt::Key_Minus:
        return PrompterAction::Slower;
    case Qt::Key_PageDown:
        return PrompterAction::NextSentence;
    case Qt::Key_PageUp:
        return PrompterAction::PreviousSentence;
    case Qt::Key_Escape:
        return PrompterAction::LeaveFullScreen;
    default:
        return std::nullopt;
    }
}

std::optional<PrompterAction> prompterActionForShortcut(const QString &id)
{
    for (const GlobalPrompterShortcut &shortcut : kGlobalPrompterShortcuts) {
        if (id == QLatin1String(shortcut.id))
            return shortcut.action;
    }
    return std::nullopt;
}

QList<qsizetype> sentenceStarts(QStringView text)
{
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text.toString());
    // toNextBoundary moves on from index 0 without reporting it and gives -1 when done. The
    // boundary at the very end of the text starts nothing, so it ends the loop.
    for (qsizetype at = finder.toNextBoundary(); at >= 0 && at < text.size(); at = finder.toNextBoundary()) {
        // A sentence begins at its first character that is not white space.
        qsizetype start = at;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        if (start < text.size() && (starts.isEmpty() || starts.constLast() != start))
            starts.append(start);
    }
    // Supplies the opening sentence the loop cannot see. For "  Hi. Yo." the loop finds 6, and
    // this step puts 2 in front, giving 2, 6.
    if (!text.isEmpty()) {
        qsizetype first = 0;
        while (first < text.size() && text.at(first).isSpace())
            ++first;
        if (first < text.size() && (starts.isEmpty() || starts.constFirst() != first))
            starts.prepend(first);
    }
    return starts;
}

std::optional<qsizetype> nextSentenceStart(const QList<qsizetype> &starts, qsizetype position)
{
    // Strictly after: with starts 0, 10, 25, position 10 gives 25, and 25 gives nothing.
    const auto after = std::upper_bound(starts.cbegin(), starts.cend(), position);
    if (after == starts.cend())
        return std::nullopt;
    return *after;
}

std::optional<qsizetype> previousSentenceStart(const QList<qsizetype> &starts, qsizetype position)
{
    // Strictly before: with starts 0, 10, 25, position 12 gives 10, but position 10 gives 0.
    const auto atOrAfter = std::lower_bound(starts.cbegin(), starts.cend(), position);
    if (atOrAfter == starts.cbegin())
        return std::nullopt;
    return *std::prev(atOrAfter);
}
