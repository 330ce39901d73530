// The prompter output window: the Window menu's command, the screen it
// shows on, what it follows and its mirrors, all remembered; the strip
// making way for it; and the strip's own mirror switches in its context menu.
#include "app/app_delegate.h"

#include "app/menu_set.h"
#include "document/my_doc_view.h"
#include "platform/preferences.h"
#include "platform/screens.h"
#include "teleprompter/prompter_output_state.h"
#include "teleprompter/prompter_output_window.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QAction>
#include <QActionGroup>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWindow>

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

// Runs `shown` whenever the widget is shown, by whatever hand.
class ShowWatch final : public QObject
{
public:
    ShowWatch(QWidget *widget, std::function<void()> shown)
        : QObject(widget)
        , m_shown(std::move(shown))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show)
            m_shown();
        return false;
    }

private:
    std::function<void()> m_shown;
};

// Shown without taking the keyboard from the window that has it. Qt reads
// WA_ShowWithoutActivating only when it makes the native window, so the
// window's own switch for it is set for this one show.
void showWithoutActivating(QWidget *widget)
{
    QWindow *window = widget->windowHandle();
    if (window)
        window->setProperty("_q_showWithoutActivating", true);
    widget->show();
    if (window)
        window->setProperty("_q_showWithoutActivating", QVariant());
}

} // namespace

void AppDelegate::setupPrompterOutput()
{
    PrompterOutputState &o = *m_prompterOutput;
    o.outputMenu = new QMenu;
    auto *follows = new QActionGroup(o.outputMenu);
    o.outputFollowsRoll = o.outputMenu->addAction(tr("Follow the Document Roll"));
    o.outputFollowsLine = o.outputMenu->addAction(tr("Follow the Teleprompter Line"));
    for (QAction *action : {o.outputFollowsRoll, o.outputFollowsLine}) {
        action->setCheckable(true);
        follows->addAction(action);
        connect(action, &QAction::triggered, this, [this] {
            const bool line = m_prompterOutput->outputFollowsLine->isChecked();
            defaults.setInteger(SettingKey::OutputFollows, line ? 1 : 0);
            if (PrompterOutputWindow *output = m_prompterOutput->window)
                output->setFollows(line ? PrompterOutputWindow::Follows::Line : PrompterOutputWindow::Follows::Roll);
        });
    }
    o.outputMenu->addSeparator();
    std::tie(o.outputMirrorH, o.outputMirrorV) = addMirrorSwitches(
        o.outputMenu, SettingKey::OutputMirrorH, SettingKey::OutputMirrorV, defaults, [this](bool h, bool v) {
            if (PrompterOutputWindow *output = m_prompterOutput->window)
                output->setMirrored(h, v);
        });
    o.outputMenu->addSeparator();
    o.outputScreenMenu = o.outputMenu->addMenu(tr("Screen"));
    connect(o.outputScreenMenu, &QMenu::aboutToShow, this, &AppDelegate::fillOutputScreenMenu);
    o.outputFullScreen = o.outputMenu->addAction(tr("Full Screen"));
    o.outputFullScreen->setCheckable(true);
    o.outputFullScreen->setChecked(true);
    connect(o.outputFullScreen, &QAction::triggered, this, [this] { placePrompterOutput(); });
    o.outputMenu->addAction(tr("Close Prompter Output"), this, [this] { closePrompterOutput(); });

    o.stripMenu = new QMenu;
    std::tie(o.stripMirrorH, o.stripMirrorV) =
        addMirrorSwitches(o.stripMenu, SettingKey::StripMirrorH, SettingKey::StripMirrorV, defaults,
                          [this](bool h, bool v) { myScroll->setMirrored(h, v); });
    myScroll->setContextMenu(o.stripMenu);
    connect(myScroll, &scrollView::lineChanged, this, &AppDelegate::refreshPrompterOutput);
    // Shown from the Window menu or by another launch while it made way:
    // from then on the user decides where it is.
    new ShowWatch(scrollDadWindow, [this] { m_prompterOutput->stripMadeWay = false; });

    // A screen taken away: the output goes to its own screen if that is
    // still there, else to the primary one, never off every screen.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] {
        if (m_prompterOutput->window)
            QMetaObject::invokeMethod(
                this, [this] { placePrompterOutput(); }, Qt::QueuedConnection);
    });
}

void AppDelegate::loadPrompterOutput()
{
    const PrompterOutputState &o = *m_prompterOutput;
    const bool line = defaults.integerForKey(SettingKey::OutputFollows) == 1;
    (line ? o.outputFollowsLine : o.outputFollowsRoll)->setChecked(true);
    // Quietly: the strip takes both at once below.
    for (const auto &[action, key] :
         {std::pair{o.outputMirrorH, SettingKey::OutputMirrorH}, std::pair{o.outputMirrorV, SettingKey::OutputMirrorV},
          std::pair{o.stripMirrorH, SettingKey::StripMirrorH}, std::pair{o.stripMirrorV, SettingKey::StripMirrorV}}) {
        const QSignalBlocker quiet(action);
        action->setChecked(defaults.integerForKey(key) != 0);
    }
    myScroll->setMirrored(o.stripMirrorH->isChecked(), o.stripMirrorV->isChecked());
}

void AppDelegate::togglePrompterOutput(QObject *)
{
    if (m_prompterOutput->window)
        closePrompterOutput();
    else
        openPrompterOutput();
}

void AppDelegate::openPrompterOutput()
{
    PrompterOutputState &o = *m_prompterOutput;
    if (!o.window) {
        auto *output = new PrompterOutputWindow;
        o.window = output;
        PrompterOutputWindow::Source source;
        source.rollFraction = [this](double now) {
            const double range = documentView->verticalScrollBar()->maximum();
            return range > 0 ? rollTrack.at(now) / range : 0.0;
        };
        source.lineAtReadingPoint = [this](double now) { return myScroll->lineAtReadingPoint(now); };
        source.linePixels = [this] { return double(QFontInfo(myScroll->useFont()).pixelSize()); };
        output->setSource(std::move(source));
        output->setContextMenu(o.outputMenu);
        output->setFollows(o.outputFollowsLine->isChecked() ? PrompterOutputWindow::Follows::Line
                                                            : PrompterOutputWindow::Follows::Roll);
        output->setMirrored(o.outputMirrorH->isChecked(), o.outputMirrorV->isChecked());
        connect(output, &PrompterOutputWindow::keyPressed, this, &AppDelegate::handleOutputKey);
        // The window manager has the last word on where a full-screen window
        // goes. (Not for an output on its way out.)
        connect(output, &QWindow::screenChanged, this, [this, output](QScreen *now) {
            if (m_prompterOutput->window == output)
                stripMakesWayFor(m_prompterOutput->outputFullScreen->isChecked() ? now : nullptr);
        });
        connect(output, &PrompterOutputWindow::closed, this, [this] {
            if (m_prompterOutput->window)
                QMetaObject::invokeMethod(
                    this, [this] { closePrompterOutput(); }, Qt::QueuedConnection);
        });
    }
    refreshPrompterOutput();
    o.outputFullScreen->setChecked(true);
    placePrompterOutput();
    menus->prompterOutput->setChecked(true);
}

void AppDelegate::closePrompterOutput()
{
    if (!m_prompterOutput->window)
        return;
    PrompterOutputWindow *closing = std::exchange(m_prompterOutput->window, nullptr);
    closing->hide();
    closing->deleteLater();
    stripMakesWayFor(nullptr);
    menus->prompterOutput->setChecked(false);
}

void AppDelegate::refreshPrompterOutput()
{
    PrompterOutputWindow *output = m_prompterOutput->window;
    if (!output)
        return;
    output->setScript(documentView->toPlainText());
    output->setStyle(myFont0.value_or(myScroll->useFont()), fontColor.value_or(myScroll->useColor()));
}

void AppDelegate::placePrompterOutput()
{
    PrompterOutputWindow *output = m_prompterOutput->window;
    if (!output)
        return;
    QScreen *screen = screenNamed(defaults.stringForKey(SettingKey::OutputScreen).value_or(QString()));
    if (!screen)
        return;
    output->setScreen(screen);
    const QRect area = screen->geometry();
    if (m_prompterOutput->outputFullScreen->isChecked()) {
        // Out of the way before the output comes up, so that it is never
        // drawn over the output and the output takes the keyboard from it.
        stripMakesWayFor(screen);
        output->setFlag(Qt::FramelessWindowHint, true);
        output->setGeometry(area);
        output->showFullScreen();
    } else {
        output->showNormal();
        output->setFlag(Qt::FramelessWindowHint, false);
        const QSize size = area.size() / 2;
        output->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
        output->show();
        stripMakesWayFor(nullptr);
    }
    output->requestActivate();
}

// The strip floats above every window, the full-screen output included, and
// would hide a band of its text: while the output fills the strip's screen
// the strip is hidden, and it comes back (leaving the keyboard where it is)
// once the output leaves full screen, goes to another screen or closes. A
// strip the user hid, or one on another screen, is left as it is.
void AppDelegate::stripMakesWayFor(const QScreen *filled)
{
    PrompterOutputState &o = *m_prompterOutput;
    const bool inTheWay = filled && scrollDadWindow->frameGeometry().intersects(filled->geometry());
    if (inTheWay && scrollDadWindow->isVisible()) {
        scrollDadWindow->hide();
        o.stripMadeWay = true;
    } else if (!inTheWay && o.stripMadeWay) {
        o.stripMadeWay = false;
        showWithoutActivating(scrollDadWindow);
    }
}

void AppDelegate::fillOutputScreenMenu()
{
    QMenu *menu = m_prompterOutput->outputScreenMenu;
    menu->clear();
    const QList<ScreenChoice> screens = connectedScreens();
    const qsizetype current =
        chooseScreen(screens, defaults.stringForKey(SettingKey::OutputScreen).value_or(QString()));
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QAction *action = menu->addAction(screenLabel(screens.at(i)));
        action->setCheckable(true);
        action->setChecked(i == current);
        const QString name = screens.at(i).name;
        connect(action, &QAction::triggered, this, [this, name] {
            defaults.setString(SettingKey::OutputScreen, name);
            placePrompterOutput();
        });
    }
}

bool AppDelegate::prompterOutputFollowsRoll() const
{
    const PrompterOutputWindow *output = m_prompterOutput->window;
    return output && output->follows() == PrompterOutputWindow::Follows::Roll;
}

void AppDelegate::leavePrompterOutputFullScreen()
{
    if (m_prompterOutput->window && m_prompterOutput->outputFullScreen->isChecked()) {
        m_prompterOutput->outputFullScreen->setChecked(false);
        placePrompterOutput();
    }
}

void AppDelegate::setPrompterOutputOverlay(const QString &text)
{
    if (PrompterOutputWindow *output = m_prompterOutput->window)
        output->setOverlay(text);
}

void AppDelegate::deletePrompterOutput()
{
    delete std::exchange(m_prompterOutput->window, nullptr);
    delete std::exchange(m_prompterOutput->outputMenu, nullptr);
    delete std::exchange(m_prompterOutput->stripMenu, nullptr);
}
