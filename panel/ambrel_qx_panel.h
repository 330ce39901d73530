// The maker's panel: the tips window and the info and outreach commands.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class MenuSet;
class Preferences;
enum class SettingKey;
struct Platform;
class QAction;
class QCheckBox;
class QLabel;
class QMainWindow;
class QMenu;
class QWidget;

namespace Ui {
class TipsWindow;
}

// The welcome text of the tips window, signature lines included.
QString welcomeTipText();

class ambrelQXpanel : public QObject
{
    Q_OBJECT

public:
    struct Outlets {
        QMainWindow *myWindow = nullptr;
        QLabel *versionLabel = nullptr;
        QCheckBox *dockButton = nullptr;
        QMenu *ambrelSubmenuS = nullptr;
        QMenu *ambrelSubmenuD = nullptr;
        QMenu *ambrelSubmenuM = nullptr;
    };

    ambrelQXpanel(const Outlets &outlets, QObject *parent = nullptr);
    ~ambrelQXpanel() override;

    // Start-up: version label and VCR window title, promo menus, tips
    // window; connects the menu commands (`menus` may be null).
    void awakeFromNib(Platform &platform, Preferences &defaults, MenuSet *menus);
    void connectMenus(MenuSet *menus);

    QWidget *tipWindow = nullptr;
    QWidget *tipView = nullptr; // screenshot shown with the log-in instructions
    QLabel *tipImage = nullptr;
    QLabel *tipText = nullptr;
    QLabel *picCount = nullptr;
    QCheckBox *tipButton = nullptr;
    // Ticked at start, as the windows start in the taskbar; the stored
    // "iDock" is a record of the last switch, not restored.
    QCheckBox *dockButton = nullptr;
    QLabel *versionLabel = nullptr;
    QMainWindow *myWindow = nullptr;
    QMenu *ambrelSubmenuS = nullptr;
    QMenu *ambrelSubmenuD = nullptr;
    QMenu *ambrelSubmenuM = nullptr;

    QString appVersion;
    qint64 neverTip = 0; // 1: the tips window does not open at start
    int demoCount = 1;   // tip page shown, from 1

public slots:
    void showEasyStartTip();
    void tipNext();
    void tipPreverious();
    void tipButtonChanged();
    void changePictures();
    void windowWillClose();

    void rateMe();
    void tipsForAutostart();
    void sendEmailtoMe();
    void featureRequest();
    void moreBYambrelqx();
    void ambrelqx(int tag);
    void addingPromoAppsOfambrelQX(const QStringList &names);
    void excuteMyPromo(QAction *sender);
    void dockIconSwitching();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void writeCounter();
    void fitTipWindow();
    void storeInteger(SettingKey key, qint64 value);
    void open(const QString &url);

    std::unique_ptr<Ui::TipsWindow> m_ui;
    Platform *m_platform = nullptr;
    Preferences *m_defaults = nullptr;
};
