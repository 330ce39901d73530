/*
 * Builds one set of actions and places them in menu bars, a status menu and windows without a bar.
 * The constructor creates each action once; those from makeAction call a controller slot and pass
 * themselves as its argument. The other methods place the existing actions, so a check mark, text
 * or enabled state changed on one shows wherever it appears. Actions are children of this object,
 * while the menus created without a parent are deleted by the destructor.
 */
#include "app/menu_set.h"

#include "app/app_delegate.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <functional>

MenuSet::MenuSet(AppDelegate *controller)
    : QObject(controller)
    , m_controller(controller)
{
    // Connected by hand because quitApplication takes no argument, while makeAction expects a slot
    // that takes a QObject pointer.
    quit = new QAction(tr("&Quit Vellicue Pro"), this);
    quit->setShortcut(QKeySequence::Quit);
    // Set explicitly, so that on macOS the item's place does not depend on Qt's guess from its
    // translated text.
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, controller, &AppDelegate::quitApplication);
    showTips = new QAction(tr("Show &Tips"), this);

    savingFolder = makeAction(tr("Video Saving &Folder…"), &AppDelegate::setupDefaultSavingFolder);
    teleprompterFont = makeAction(tr("Teleprompter F&ont…"), &AppDelegate::selectFont);
    fonts = makeAction(tr("Show &Fonts"), &AppDelegate::fontspress);
    colors = makeAction(tr("Show &Colours"), &AppDelegate::colorspress);
    captureDrawer = makeAction(tr("▶︎ Toggle Capture Preferences"), &AppDelegate::toggleVCRdrawer);
    teleprompterDrawer = makeAction(tr("▼ Toggle Teleprompter Preferences"), &AppDelegate::toggleTELEdrawer);
    ruler = makeAction(tr("Show/Hide &Ruler"), &AppDelegate::stylespress);
    cameraReminder = makeAction(tr("Camera &Reminder…"), &AppDelegate::tipsForIphone);

    resetAsNewApp = makeAction(tr("Reset as a New App…"), &AppDelegate::resetAsNewApp);
    resetAllUsersettings = makeAction(tr("Reset All User Settings"), &AppDelegate::resetAllUsersettings);
    resetAllTips = makeAction(tr("Reset Welcome Tips"), &AppDelegate::resetAllTips);
    resetAllAlerts = makeAction(tr("Reset All Alerts"), &AppDelegate::resetAllAlerts);
    resetDefaultPosition = makeAction(tr("Reset Window Positions"), &AppDelegate::resetDefaultPosition);

    showVCRWindow = makeAction(tr("Show/Hide &VCR Window"), &AppDelegate::showVCRWindow);
    showTextWindow = makeAction(tr("Show/Hide &Document Window"), &AppDelegate::showTextWindow);
    showTeleprompter = makeAction(tr("Show/Hide &Teleprompter"), &AppDelegate::showTeleprompter);
    prompterOutput = makeAction(tr("&Prompter Output"), &AppDelegate::togglePrompterOutput);
    // Qt flips the check mark before triggered is emitted, so the slot runs with the action
    // already in its new state.
    prompterOutput->setCheckable(true);
    reOpenAllClosedWindow = makeAction(tr("&Reopen All Windows"), &AppDelegate::reOpenAllClosedWindow);
    reOpenAllClosedWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));

    demo = makeAction(tr("Start &Demo…"), &AppDelegate::enterDemoMode);
    keyboardHelp = makeAction(tr("&Keyboard and Remote Control…"), &AppDelegate::showKeyboardHelp);

    // These are plain actions with no controller slot connected here, unlike those from
    // makeAction.
    loginInstructions = new QAction(tr("Start at &Log-in…"), this);
    supportMail = new QAction(tr("Contact &Support…"), this);
    featureRequest = new QAction(tr("&Feature Request…"), this);
    rateMe = new QAction(tr("&Rate Vellicue Pro…"), this);
    moreApps = new QAction(tr("&More by ambrelQX…"), this);

    // A QMenu can only have a widget as parent and this object is not one, so these stay
    // unparented until the destructor deletes them.
    ambrelSubmenuS = new QMenu(tr("Apps for Studio"));
    ambrelSubmenuD = new QMenu(tr("Apps for Desktop"));
    ambrelSubmenuM = new QMenu(tr("Apps for Media"));

    // Uses the same action objects as the menu bar, so both stay in step without extra code.
    m_statusMenu = new QMenu;
    m_statusMenu->addAction(showVCRWindow);
    m_statusMenu->addAction(showTextWindow);
    m_statusMenu->addAction(showTeleprompter);
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(reOpenAllClosedWindow);
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(quit);
}

MenuSet::~MenuSet()
{
    // Adding a menu to another menu or bar does not pass on ownership, so these need explicit
    // deletion. The actions are children and go later, in the QObject destructor.
    delete m_statusMenu;
    delete ambrelSubmenuS;
    delete ambrelSubmenuD;
    delete ambrelSubmenuM;
}

QAction *MenuSet::makeAction(const QString &text, void (AppDelegate::*slot)(QObject *))
{
    auto *action = new QAction(text, this);
    // The bound call hands the action to the slot as its sender and drops the checked flag that
    // triggered carries. With the controller as context, the connection ends when the controller
    // is destroyed.
    connect(action, &QAction::triggered, m_controller, std::bind(slot, m_controller, action));
    return action;
}

// Can be called once for each menu bar. The top-level menus are new each time and belong to that
// bar, while the actions and the three promo submenus are shared between the bars.
void MenuSet::populate(QMenuBar *bar)
{
    QMenu *application = bar->addMenu(tr("&Vellicue Pro"));
    application->addAction(showTips);
    application->addSeparator();
    application->addAction(quit);

    QMenu *settings = bar->addMenu(tr("&Settings"));
    settings->addAction(savingFolder);
    settings->addSeparator();
    settings->addAction(teleprompterFont);
    settings->addAction(fonts);
    settings->addAction(colors);
    settings->addAction(ruler);
    settings->addSeparator();
    settings->addAction(captureDrawer);
    settings->addAction(teleprompterDrawer);
    settings->addSeparator();
    settings->addAction(cameraReminder);

    QMenu *reset = bar->addMenu(tr("&Reset"));
    reset->addAction(resetAsNewApp);
    reset->addAction(resetAllUsersettings);
    reset->addAction(resetAllTips);
    reset->addAction(resetAllAlerts);
    reset->addAction(resetDefaultPosition);

    QMenu *window = bar->addMenu(tr("&Window"));
    window->addAction(showVCRWindow);
    window->addAction(showTextWindow);
    window->addAction(showTeleprompter);
    window->addAction(prompterOutput);
    window->addSeparator();
    window->addAction(reOpenAllClosedWindow);

    QMenu *demoMenu = bar->addMenu(tr("&Demo"));
    demoMenu->addAction(demo);

    QMenu *help = bar->addMenu(tr("&Help"));
    // The same action as in the application menu, so it needs no second connection.
    help->addAction(showTips);
    help->addAction(loginInstructions);
    help->addAction(keyboardHelp);
    help->addSeparator();
    help->addAction(supportMail);
    help->addAction(featureRequest);
    help->addAction(rateMe);
    help->addSeparator();
    help->addAction(moreApps);
    help->addMenu(ambrelSubmenuS);
    help->addMenu(ambrelSubmenuD);
    help->addMenu(ambrelSubmenuM);
}

void MenuSet::addShortcutsTo(QWidget *window)
{
    // A shortcut works only in windows that hold its action, directly or through a menu. Adding
    // the action to the widget makes its keys work there without showing anything.
    window->addAction(quit);
    window->addAction(reOpenAllClosedWindow);
}
