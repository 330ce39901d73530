#include "panel/ambrel_qx_panel.h"

#include "ui_TipsWindow.h"

ambrelQXpanel::ambrelQXpanel(const Outlets &outlets, QObject *parent)
    : QObject(parent)
    , dockButton(outlets.dockButton)
    , versionLabel(outlets.versionLabel)
    , myWindow(outlets.myWindow)
    , ambrelSubmenuS(outlets.ambrelSubmenuS)
    , ambrelSubmenuD(outlets.ambrelSubmenuD)
    , ambrelSubmenuM(outlets.ambrelSubmenuM)
    , m_ui(std::make_unique<Ui::TipsWindow>())
{
    tipWindow = new QWidget;
    m_ui->setupUi(tipWindow);
    tipView = m_ui->tipView;
    tipImage = m_ui->tipImage;
    tipText = m_ui->tipText;
    picCount = m_ui->picCount;
    tipButton = m_ui->tipButton;
}

ambrelQXpanel::~ambrelQXpanel()
{
    delete tipWindow;
}
