// The maker's panel: the tips window and the info and outreach commands.
#pragma once

#include <QObject>
#include <memory>

class QCheckBox;
class QLabel;
class QMainWindow;
class QMenu;
class QWidget;

namespace Ui {
class TipsWindow;
}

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

    QWidget *tipWindow = nullptr;
    QWidget *tipView = nullptr;
    QLabel *tipImage = nullptr;
    QLabel *tipText = nullptr;
    QLabel *picCount = nullptr;
    QCheckBox *tipButton = nullptr;
    QCheckBox *dockButton = nullptr;
    QLabel *versionLabel = nullptr;
    QMainWindow *myWindow = nullptr;
    QMenu *ambrelSubmenuS = nullptr;
    QMenu *ambrelSubmenuD = nullptr;
    QMenu *ambrelSubmenuM = nullptr;

public slots:
    // Tips window and outreach commands; they arrive with the tips issue.
    void showEasyStartTip() {}
    void tipNext() {}
    void tipPreverious() {}
    void tipButtonChanged() {}
    void rateMe() {}
    void tipsForAutostart() {}
    void sendEmailtoMe() {}
    void featureRequest() {}
    void moreBYambrelqx() {}
    void dockIconSwitching() {}

private:
    std::unique_ptr<Ui::TipsWindow> m_ui;
};
