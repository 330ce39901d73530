// The program's menus: one set of actions, shown in the menu bar of the VCR
// and document windows and, in part, in the status menu.
#pragma once

#include <QObject>

class AppDelegate;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class MenuSet : public QObject
{
    Q_OBJECT

public:
    explicit MenuSet(AppDelegate *controller);
    ~MenuSet() override;

    void populate(QMenuBar *bar);
    // The status menu: window commands and Quit.
    QMenu *statusMenu() const { return m_statusMenu; }
    // Shortcuts that should work in a window without a menu bar.
    void addShortcutsTo(QWidget *window);

    QAction *quit = nullptr;
    QAction *showTips = nullptr;

    QAction *savingFolder = nullptr;
    QAction *teleprompterFont = nullptr;
    QAction *fonts = nullptr;
    QAction *colors = nullptr;
    QAction *captureDrawer = nullptr;
    QAction *teleprompterDrawer = nullptr;
    QAction *ruler = nullptr;
    QAction *cameraReminder = nullptr;

    QAction *resetAsNewApp = nullptr;
    QAction *resetAllUsersettings = nullptr;
    QAction *resetAllTips = nullptr;
    QAction *resetAllAlerts = nullptr;
    QAction *resetDefaultPosition = nullptr;

    QAction *showVCRWindow = nullptr;
    QAction *showTextWindow = nullptr;
    QAction *showTeleprompter = nullptr;
    QAction *prompterOutput = nullptr;
    QAction *reOpenAllClosedWindow = nullptr;

    QAction *demo = nullptr;

    QAction *loginInstructions = nullptr;
    QAction *keyboardHelp = nullptr;
    QAction *supportMail = nullptr;
    QAction *featureRequest = nullptr;
    QAction *rateMe = nullptr;
    QAction *moreApps = nullptr;

    // Promo submenus, filled by the maker's panel.
    QMenu *ambrelSubmenuS = nullptr;
    QMenu *ambrelSubmenuD = nullptr;
    QMenu *ambrelSubmenuM = nullptr;

private:
    QAction *makeAction(const QString &text, void (AppDelegate::*slot)(QObject *));

    AppDelegate *m_controller;
    QMenu *m_statusMenu = nullptr;
};
