// The prompter output window: the Window menu's command, the screen it
// shows on, what it follows and its mirrors, all remembered; and the strip's
// own mirror switches in its context menu.
#include "app/app_delegate.h"

#include "app/menu_set.h"
#include "document/my_doc_view.h"
#include "platform/preferences.h"
#include "platform/screens.h"
#include "teleprompter/prompter_output_window.h"
#include "teleprompter/scroll_view.h"

#include <QAction>
#include <QActionGroup>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>

#include <functional>
#include <tuple>
#include <utility>

namespace {

// The two mirror switches of a menu, each stored under its key as it changes
// and handed on together.
std::pair<QAction *, QAction *> addMirrorSwitches(QMenu *menu, SettingKey horizontalKey, SettingKey verticalKey,
                                                  Preferences &store, const std::function<void(bool, bool)> &apply)
{
    QAction *horizontal = menu->addAction(QObject::tr("Mirror Horizontally"));
    QAction *vertical = menu->addAction(QObject::tr("Mirror Vertically"));
    for (const auto &[action, key] : {std::pair{horizontal, horizontalKey}, std::pair{vertical, verticalKey}}) {
        action->setCheckable(true);
        // The menu is the connection's context, so the handler goes when the menu does. The store
        // is held by reference and has to outlive the menu, while `apply` is copied into each
        // handler. Since toggled also fires on setChecked, code that only loads a state has to
        // block the signal.
        QObject::connect(action, &QAction::toggled, menu, [=, &store](bool on) {
            store.setInteger(key, on ? 1 : 0);
            // Both switches are read whichever one changed, because the receiver takes the two
            // mirrors as a pair.
            apply(horizontal->isChecked(), vertical->isChecked());
        });
    }
    return {horizontal, vertical};
}

} // namespace

// Has to run before loadPrompterOutput and openPrompterOutput, which use the actions made here,
// and after myScroll exists. The handlers test prompterOutput when they run, because the menu
// outlives the window: a choice made with no window open is still stored and takes effect at the
// next opening.
void AppDelegate::setupPrompterOutput()
{
    outputMenu = new QMenu;
    // An action group is exclusive by default, so checking one choice unchecks the other and a
    // single flag is enough to tell which one holds.
    auto *follows = new QActionGroup(outputMenu);
    outputFollowsRoll = outputMenu->addAction(tr("Follow the Document Roll"));
    outputFollowsLine = outputMenu->addAction(tr("Follow the Teleprompter Line"));
    for (QAction *action : {outputFollowsRoll, outputFollowsLine}) {
        action->setCheckable(true);
        follows->addAction(action);
        // triggered comes from the user's choice and not from setChecked, so restoring the stored
        // choice does not write it back.
        connect(action, &QAction::triggered, this, [this] {
            const bool line = outputFollowsLine->isChecked();
            defaults.setInteger(SettingKey::OutputFollows, line ? 1 : 0);
            if (prompterOutput)
                prompterOutput->setFollows(line ? PrompterOutputWindow::Follows::Line
                                                : PrompterOutputWindow::Follows::Roll);
        });
    }
    outputMenu->addSeparator();
    std::tie(outputMirrorH, outputMirrorV) = addMirrorSwitches(
        outputMenu, SettingKey::OutputMirrorH, SettingKey::OutputMirrorV, defaults, [this](bool h, bool v) {
            if (prompterOutput)
                prompterOutput->setMirrored(h, v);
        });
    outputMenu->addSeparator();
    outputScreenMenu = outputMenu->addMenu(tr("Screen"));
    // Filled each time it is about to open, so screens plugged in or removed since the last time
    // are taken into account.
    connect(outputScreenMenu, &QMenu::aboutToShow, this, &AppDelegate::fillOutputScreenMenu);
    outputFullScreen = outputMenu->addAction(tr("Full Screen"));
    outputFullScreen->setCheckable(true);
    outputFullScreen->setChecked(true);
    // Listens to triggered, so the setChecked(true) in openPrompterOutput does not place the
    // window a second time.
    connect(outputFullScreen, &QAction::triggered, this, [this] { placePrompterOutput(); });
    outputMenu->addAction(tr("Close Prompter Output"), this, [this] { closePrompterOutput(); });

    stripMenu = new QMenu;
    std::tie(stripMirrorH, stripMirrorV) =
        addMirrorSwitches(stripMenu, SettingKey::StripMirrorH, SettingKey::StripMirrorV, defaults,
                          [this](bool h, bool v) { myScroll->setMirrored(h, v); });
    myScroll->setContextMenu(stripMenu);
    connect(myScroll, &scrollView::lineChanged, this, &AppDelegate::refreshPrompterOutput);

    // A screen taken away: the output goes to its own screen if that is
    // still there, else to the primary one, never off every screen.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] {
        // Queued so that the move runs from the event loop, after the handling of the removal has
        // returned. The window may be closed in between, which placePrompterOutput checks again.
        if (prompterOutput)
            QMetaObject::invokeMethod(
                this, [this] { placePrompterOutput(); }, Qt::QueuedConnection);
    });
}

void AppDelegate::loadPrompterOutput()
{
    // Only a stored 1 selects the line; other values fall back to the roll.
    const bool line = defaults.integerForKey(SettingKey::OutputFollows) == 1;
    (line ? outputFollowsLine : outputFollowsRoll)->setChecked(true);
    // Quietly: the strip takes both at once below.
    for (const auto &[action, key] :
         {std::pair{outputMirrorH, SettingKey::OutputMirrorH}, std::pair{outputMirrorV, SettingKey::OutputMirrorV},
          std::pair{stripMirrorH, SettingKey::StripMirrorH}, std::pair{stripMirrorV, SettingKey::StripMirrorV}}) {
        // Without the blocker the first switch restored would write its value back and apply a
        // pair whose second half is not loaded yet.
        const QSignalBlocker quiet(action);
        action->setChecked(defaults.integerForKey(key) != 0);
    }
    myScroll->setMirrored(stripMirrorH->isChecked(), stripMirrorV->isChecked());
}

void AppDelegate::togglePrompterOutput(QObject *)
{
    if (prompterOutput)
        closePrompterOutput();
    else
        openPrompterOutput();
}

void AppDelegate::openPrompterOutput()
{
    // The window exists only between opening and closing, so a new one takes its whole state from
    // the menu's actions. When one is already open, it is just refreshed and placed again.
    if (!prompterOutput) {
        prompterOutput = new PrompterOutputWindow;
        PrompterOutputWindow::Source source;
        source.rollFraction = [this](double now) {
            // The scroll bar's maximum is 0 when the document fits its view, and the test keeps
            // that from becoming a division by zero. A track at 500 in a range of 2000 gives 0.25.
            const double range = documentView->verticalScrollBar()->maximum();
            return range > 0 ? rollTrack.at(now) / range : 0.0;
        };
        source.lineAtReadingPoint = [this](double now) { return myScroll->lineAtReadingPoint(now); };
        source.linePixels = [this] { return double(QFontInfo(myScroll->useFont()).pixelSize()); };
        prompterOutput->setSource(std::move(source));
        prompterOutput->setContextMenu(outputMenu);
        prompterOutput->setFollows(outputFollowsLine->isChecked() ? PrompterOutputWindow::Follows::Line
                                                                  : PrompterOutputWindow::Follows::Roll);
        prompterOutput->setMirrored(outputMirrorH->isChecked(), outputMirrorV->isChecked());
        connect(prompterOutput, &PrompterOutputWindow::keyPressed, this, &AppDelegate::handleOutputKey);
        // The signal is sent from inside the window's own event handler, so the closing waits for
        // the event loop rather than running in the middle of that handler.
        connect(prompterOutput, &PrompterOutputWindow::closed, this, [this] {
            if (prompterOutput)
                QMetaObject::invokeMethod(
                    this, [this] { closePrompterOutput(); }, Qt::QueuedConnection);
        });
    }
    // The script and style go in before the window is shown, so its first frame already has them.
    refreshPrompterOutput();
    // An opening starts in full screen, whatever was chosen for the window before.
    outputFullScreen->setChecked(true);
    placePrompterOutput();
    menus->prompterOutput->setChecked(true);
}

void AppDelegate::closePrompterOutput()
{
    if (!prompterOutput)
        return;
    // The pointer is cleared first, so code that runs during hide() already finds no output.
    // deleteLater leaves the object alive until control is back in the event loop, as calls on it
    // may still be on the stack.
    PrompterOutputWindow *closing = std::exchange(prompterOutput, nullptr);
    closing->hide();
    closing->deleteLater();
    menus->prompterOutput->setChecked(false);
}

void AppDelegate::refreshPrompterOutput()
{
    if (!prompterOutput)
        return;
    prompterOutput->setScript(documentView->toPlainText());
    // A font or colour set in the delegate wins; without one, the strip's own is used.
    prompterOutput->setStyle(myFont0.value_or(myScroll->useFont()), fontColor.value_or(myScroll->useColor()));
}

void AppDelegate::placePrompterOutput()
{
    if (!prompterOutput)
        return;
    QScreen *screen = screenNamed(defaults.stringForKey(SettingKey::OutputScreen).value_or(QString()));
    // With no screen to go to, the window stays as it is.
    if (!screen)
        return;
    prompterOutput->setScreen(screen);
    const QRect area = screen->geometry();
    if (outputFullScreen->isChecked()) {
        prompterOutput->setFlag(Qt::FramelessWindowHint, true);
        prompterOutput->setGeometry(area);
        prompterOutput->showFullScreen();
    } else {
        // Full screen is left before the frame comes back and the geometry is set, so the smaller
        // size applies to a normal window.
        prompterOutput->showNormal();
        prompterOutput->setFlag(Qt::FramelessWindowHint, false);
        // Half the screen's size, centred. On a 1920 by 1080 screen at 0,0 the size is 960 by 540
        // and the centre 959,539, which puts the corner at 479,269.
        const QSize size = area.size() / 2;
        prompterOutput->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
        prompterOutput->show();
    }
    // Asks for the keyboard focus, without which key presses would not reach the output.
    prompterOutput->requestActivate();
}

void AppDelegate::fillOutputScreenMenu()
{
    outputScreenMenu->clear();
    const QList<ScreenChoice> screens = connectedScreens();
    const qsizetype current =
        chooseScreen(screens, defaults.stringForKey(SettingKey::OutputScreen).value_or(QString()));
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QAction *action = outputScreenMenu->addAction(screenLabel(screens.at(i)));
        action->setCheckable(true);
        action->setChecked(i == current);
        // Copied for the handler, because the list of screens is gone once this method returns.
        // The screen is stored by name since its index can change as others come and go.
        const QString name = screens.at(i).name;
        connect(action, &QAction::triggered, this, [this, name] {
            defaults.setString(SettingKey::OutputScreen, name);
            placePrompterOutput();
        });
    }
}
