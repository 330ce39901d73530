// The prompter driven from the keyboard, a presenter's clicker or the
// desktop's global shortcuts: keys pressed in the strip, the VCR window or
// the output window drive the line (or what the output follows); in the
// document window, the roll.
#include "app/app_delegate.h"

#include "chrome/float_slider.h"
#include "document/my_doc_view.h"
#include "document/reading_place.h"
#include "platform/alerts.h"
#include "platform/global_shortcuts.h"
#include "platform/platform.h"
#include "teleprompter/control_formats.h"
#include "teleprompter/prompter_key_state.h"
#include "teleprompter/prompter_keys.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"
#include "teleprompter/word_offsets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <functional>

namespace {

// Key presses anywhere in the program, handed to `handle` first.
class KeyPresses : public QObject
{
public:
    // The handler's answer decides the fate of the key: true consumes the press, false lets it
    // travel on to the widget as usual.
    KeyPresses(std::function<bool(QWidget *, QKeyEvent *)> handle, QObject *parent)
        : QObject(parent)
        , m_handle(std::move(handle))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // Installed on the application, the filter also sees presses on their way through objects
        // that are not widgets, such as Qt's window objects. Those pass untouched, and the handler
        // gets the press once it reaches a widget.
        auto *widget = qobject_cast<QWidget *>(watched);
        return widget && m_handle(widget, static_cast<QKeyEvent *>(event));
    }

private:
    std::function<bool(QWidget *, QKeyEvent *)> m_handle;
};

// Controls that take these keys for themselves while they have the focus.
bool takesKeys(const QWidget *widget)
{
    // The casts match subclasses too, so the document view counts as a text edit here, and the key
    // handler has to make its own exception for it.
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
           || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
           || qobject_cast<const QComboBox *>(widget);
}

// Held down, these go on once per repeat; the others act once per press.
bool repeats(PrompterAction action)
{
    // Holding Page Down walks on sentence by sentence, whereas a held Space must not flip between
    // play and pause at every repeat.
    return action == PrompterAction::Faster || action == PrompterAction::Slower
           || action == PrompterAction::NextSentence || action == PrompterAction::PreviousSentence;
}

} // namespace

// Sets up two ways into performPrompterAction: an application-wide key filter, where the window
// that has the key decides the target, and the desktop's global shortcuts, which drive whatever
// the output follows. The filter belongs to this object.
void AppDelegate::setupPrompterKeys()
{
    qApp->installEventFilter(new KeyPresses(
        [this](QWidget *widget, QKeyEvent *event) {
            // Shift is not in the mask, because many keyboard layouts need it to type a plus sign.
            // Combinations with Ctrl, Alt or Meta keep their usual meaning.
            if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                return false;
            const std::optional<PrompterAction> action = prompterActionForKey(event->key());
            // Leaving full screen is not handled here, so Escape goes on to the widget;
            // handleOutputKey is where it is carried out.
            if (!action || *action == PrompterAction::LeaveFullScreen)
                return false;
            const QWidget *window = widget->window();
            PrompterTarget target;
            if (window == scrollDadWindow || window == VCRWindow)
                target = PrompterTarget::Line;
            else if (window == textWindow)
                target = PrompterTarget::Roll;
            else
                return false;
            // Typing stays typing; while the roll runs, the document's keys drive it.
            if (takesKeys(widget) && !(widget == documentView && scrollTimer))
                return false;
            // A repeat of an action that works once per press is still consumed below, although
            // nothing is done. Otherwise a held Space would reach the focused control, such as a
            // button, as a key of its own.
            if (!event->isAutoRepeat() || repeats(*action))
                performPrompterAction(*action, target);
            return true;
        },
        this));

    if (GlobalShortcuts *shortcuts = m_platform.shortcuts.get()) {
        connect(shortcuts, &GlobalShortcuts::activated, this, [this](const QString &id) {
            // An id that names no action is ignored. No window of the program need be in front, so
            // the target is taken from the output.
            if (const std::optional<PrompterAction> action = prompterActionForShortcut(id))
                performPrompterAction(*action, outputTarget());
        });
        // What the desktop bound, as its answers say.
        const auto answered = [this, shortcuts] {
            m_prompterKeys->globalShortcuts = GlobalShortcutState::Answered;
            m_prompterKeys->boundShortcuts = shortcuts->bound();
        };
        // Both signals run the same lambda, which replaces the whole stored list with the current
        // one, so a shortcut the desktop has since dropped disappears from the help text as well.
        connect(shortcuts, &GlobalShortcuts::ready, this, answered);
        connect(shortcuts, &GlobalShortcuts::boundChanged, this, answered);
        connect(shortcuts, &GlobalShortcuts::unavailable, this,
                [this] { m_prompterKeys->globalShortcuts = GlobalShortcutState::Unavailable; });
        QList<GlobalShortcut> wanted;
        for (const GlobalPrompterShortcut &shortcut : kGlobalPrompterShortcuts)
            wanted.append({QLatin1String(shortcut.id), tr(shortcut.description), QLatin1String(shortcut.trigger)});
        // Asked for only after all the signals are connected, so that even an immediate answer
        // finds its receiver. The ids sent here are the ones that come back on activation and that
        // globalShortcutsHelp looks up among the bound ones.
        shortcuts->registerShortcuts(wanted);
    } else {
        m_prompterKeys->globalShortcuts = GlobalShortcutState::Unavailable;
    }
}

// Differs from the application-wide filter in two ways: LeaveFullScreen is performed, and an
// unwanted repeat is ignored, which leaves it to Qt's normal handling, instead of being consumed.
void AppDelegate::handleOutputKey(QKeyEvent *event)
{
    const std::optional<PrompterAction> action = prompterActionForKey(event->key());
    if (!action || (event->isAutoRepeat() && !repeats(*action))) {
        event->ignore();
        return;
    }
    performPrompterAction(*action, outputTarget());
    event->accept();
}

AppDelegate::GlobalShortcutState AppDelegate::globalShortcuts() const
{
    return m_prompterKeys->globalShortcuts;
}

AppDelegate::PrompterTarget AppDelegate::outputTarget() const
{
    return prompterOutputFollowsRoll() ? PrompterTarget::Roll : PrompterTarget::Line;
}

// Every key and shortcut ends here, with the target already decided. Leaving full screen is the
// one action for which the target makes no difference.
void AppDelegate::performPrompterAction(PrompterAction action, PrompterTarget target)
{
    const bool line = target == PrompterTarget::Line;
    switch (action) {
    case PrompterAction::PlayPause:
        if (line)
            playPauseScroll(nullptr);
        else
            verticalScroll(nullptr);
        break;
    case PrompterAction::Restart:
        if (line) {
            // The line restarts whether or not it is moving. A roll that is not running is left
            // alone, as verticalScroll toggles and would set it going.
            reStartScroll(nullptr);
        } else if (scrollTimer) {
            verticalScroll(nullptr); // stopped and back at the top,
            verticalScroll(nullptr); // and running again
        }
        break;
    case PrompterAction::Faster:
    case PrompterAction::Slower:
        changeStepByNotch(target, action == PrompterAction::Faster);
        break;
    case PrompterAction::NextSentence:
    case PrompterAction::PreviousSentence:
        if (line)
            jumpLineToSentence(action == PrompterAction::NextSentence);
        else
            jumpRollToSentence(action == PrompterAction::NextSentence);
        break;
    case PrompterAction::LeaveFullScreen:
        leavePrompterOutputFullScreen();
        break;
    }
}

// The same notch has opposite signs for the two targets: Faster adds 1 to the roll's speed but
// takes 1 from the line's divider, so a slider at 5 goes to 4. At the end of the slider's range
// the value stays where it is.
void AppDelegate::changeStepByNotch(PrompterTarget target, bool faster)
{
    if (target == PrompterTarget::Roll) {
        // More points a tick is faster; the spin box keeps to its range.
        scrollSpeed->setValue(scrollSpeed->value() + (faster ? 1 : -1));
        settingScroolSpeed(this);
        return;
    }
    // The step slider divides: a smaller value is a longer step. The line
    // keeps its place (the slider itself restarts it).
    const float value =
        std::clamp(speedS->floatValue() + (faster ? -1.0f : 1.0f), speedS->floatMinimum(), speedS->floatMaximum());
    speedS->setFloatValue(value);
    // The label and the strip both take the whole number read back from the slider, not the value
    // computed above, so the three agree.
    speedD->setText(scrollStepLabel(speedS->intValue()));
    myScroll->setSpeedInt(speedS->intValue());
}

// Keeps the result for one text only. The line and the roll share that entry, so a jump in one
// after a jump in the other scans again if their texts differ. The reference points into the kept
// entry, and its contents change with the next call for another text.
const QList<qsizetype> &AppDelegate::sentencesOf(const QString &text)
{
    PrompterKeyState &keys = *m_prompterKeys;
    if (text != keys.sentenceText) {
        keys.sentenceText = text;
        keys.sentenceStarts = sentenceStarts(text);
    }
    return keys.sentenceStarts;
}

// Goes from the line's position to a distance along the text, from there to a word, to that word's
// character and to the sentence sought, then back through a word to a position. This relies on
// wordOffsets and wordStarts numbering the words alike.
void AppDelegate::jumpLineToSentence(bool forward)
{
    const QString text = myScroll->text();
    const QList<double> offsets = myScroll->wordOffsets();
    // Also guards the clamp to the last word further down, which would otherwise give index -1.
    if (offsets.isEmpty())
        return;
    const QList<qsizetype> starts = wordStarts(text);
    // The word at the reading point, a third of the strip from its left edge.
    const double readingOffset = myScroll->width() * 2.0 / 3.0;
    // With a strip 900 wide the reading offset is 600, so a line at x -1000 is being read 400
    // along. The target position below is the same formula turned round: a word at 400 gives x
    // -1000.
    const double along = -myScroll->point().x() - readingOffset;
    // Half a point of slack lets a word count as reached when rounding leaves the line just short
    // of it; otherwise Next could find the sentence just jumped to again. With offsets 0, 120 and
    // 250 and a reading at 249.8, the word is number 2. Before the first word the index would be
    // -1, hence the maximum with 0.
    const auto after = std::upper_bound(offsets.cbegin(), offsets.cend(), along + 0.5);
    const qsizetype word = std::max<qsizetype>(0, after - offsets.cbegin() - 1);
    const qsizetype here = word < starts.size() ? starts.at(word) : 0;
    const QList<qsizetype> &sentences = sentencesOf(text);
    const std::optional<qsizetype> target =
        forward ? nextSentenceStart(sentences, here) : previousSentenceStart(sentences, here);
    if (!target)
        return;
    // Takes the first word that begins at or after the sentence: for word starts 0, 4 and 9 and a
    // target of 4, word 1. A target behind the last word start is held to the last offset.
    const qsizetype targetWord = std::min<qsizetype>(
        std::lower_bound(starts.cbegin(), starts.cend(), *target) - starts.cbegin(), offsets.size() - 1);
    const double x = -(offsets.at(targetWord) + readingOffset);
    myScroll->moveLineTo(x);
    voiceFollowLineMovedTo(x);
}

// Works on character positions throughout, with no step through words: the cursor's position in
// the document serves directly as an index into its plain text.
void AppDelegate::jumpRollToSentence(bool forward)
{
    QTextDocument &document = *documentView->document();
    const QString text = document.toPlainText();
    QScrollBar *bar = documentView->verticalScrollBar();
    const double height = documentView->viewport()->height();
    // The character read now: the one on the line a third down the view, or
    // the sentence just jumped to while the view has not moved since.
    qsizetype here =
        documentView->cursorForPosition(QPoint(documentView->viewport()->width() / 2, int(height / 3))).position();
    const std::optional<std::pair<int, qsizetype>> &lastJump = m_prompterKeys->rollJump;
    // Near the end the bar cannot move far enough to bring a sentence up to the reading line. With
    // a maximum of 800 and a sentence that needs 950, the view stays at 800 and the character read
    // there lies before that sentence, so without the remembered jump Next would find the same one
    // again.
    if (lastJump && lastJump->first == bar->value())
        here = lastJump->second;
    const QList<qsizetype> &starts = sentencesOf(text);
    const std::optional<qsizetype> target =
        forward ? nextSentenceStart(starts, here) : previousSentenceStart(starts, here);
    if (!target)
        return;
    const std::optional<double> top = readingTop(document, *target, height);
    if (!top)
        return;
    // A sentence near the top can ask for a negative position, and one near the end for more than
    // the bar allows; both are held to the bar's range before rounding.
    bar->setValue(int(std::lround(std::clamp(*top, 0.0, double(bar->maximum())))));
    // Stores the value the bar actually took, since that is what the next jump compares with. Any
    // scrolling in between makes the values differ and the remembered sentence is passed over.
    m_prompterKeys->rollJump = std::pair{bar->value(), *target};
    // The timed roll goes on from here.
    if (scrollTimer)
        yy = qint32(bar->value() + height);
    voiceFollowRollMoved();
}

void AppDelegate::showKeyboardHelp(QObject *)
{
    AlertRequest request;
    request.messageText = tr("Keyboard and Remote Control");
    QString text =
        tr("In the teleprompter strip, the VCR window and the prompter output:\n"
           "Space: play or pause\n"
           "Home: back to the start\n"
           "Up or +: faster; Down or −: slower (one notch a press)\n"
           "Page Down / Page Up: next / previous sentence (what presenter clickers send)\n"
           "Escape: the prompter output leaves full screen\n\n"
           "In the document window the same keys drive the roll; while you type in the document, they type.");
    text += QStringLiteral("\n\n");
    // Only an answer from the desktop allows a list of bound keys; the other two states get a
    // sentence of their own.
    switch (m_prompterKeys->globalShortcuts) {
    case GlobalShortcutState::Answered:
        text += globalShortcutsHelp();
        break;
    case GlobalShortcutState::Asking:
        text += tr("The desktop is still being asked for global shortcuts.");
        break;
    case GlobalShortcutState::Unavailable:
        text += tr("This desktop does not offer global shortcuts: the keys work while a Vellicue Pro window is in "
                   "front.");
        break;
    }
    request.informativeText = text;
    m_platform.alerts->runModal(request);
}

QString AppDelegate::globalShortcutsHelp() const
{
    // Only what the desktop's answer lists is bound; the others are named
    // as not bound, however the answer came.
    QStringList bound;
    QStringList unbound;
    for (const GlobalPrompterShortcut &shortcut : kGlobalPrompterShortcuts) {
        const QString description = tr(shortcut.description);
        // Matched by id, since the trigger the desktop reports may differ from the one asked for.
        // The trigger shown is therefore the reported one.
        const auto found =
            std::ranges::find(m_prompterKeys->boundShortcuts, QString::fromLatin1(shortcut.id), &BoundShortcut::id);
        if (found == m_prompterKeys->boundShortcuts.cend())
            unbound << description;
        else if (found->trigger.isEmpty())
            bound << tr("%1 (its key is set in the desktop's keyboard settings)").arg(description);
        else
            bound << tr("%1 — %2").arg(found->trigger, description);
    }
    QStringList lines;
    if (bound.isEmpty()) {
        lines << tr("The desktop bound none of the global shortcuts, so the keys work only while a Vellicue Pro "
                    "window is in front. Not bound:");
    } else {
        lines << tr("Global shortcuts, which work while other programs are in front (the desktop's keyboard "
                    "settings can change them):")
              << bound;
        if (!unbound.isEmpty())
            lines << QString() // apart from the bound ones
                  << tr("Not bound by the desktop (these work only while a Vellicue Pro window is in front):");
    }
    // The unbound names come last in either case: after "Not bound:" when nothing is bound,
    // otherwise under their own heading. When everything is bound the list is empty and adds no
    // lines.
    return (lines + unbound).join(u'\n');
}
