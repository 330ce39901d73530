/*
 * Drives the tips window and the commands that lead the user to store pages, mails and log-in
 * instructions. The constructor builds the widgets; awakeFromNib must follow, since it supplies
 * the Platform and Preferences that the slots work through, and until then links, mails and alerts
 * do nothing and settings are not stored. Link commands end in open(), while mails reach the
 * platform's URL opener as ready-made QUrls. neverTip mirrors the stored Tip setting and demoCount
 * the page shown, and the tips window is filled from these two.
 */
#include "panel/ambrel_qx_panel.h"

#include "app/bundle_resources.h"
#include "app/menu_set.h"
#include "panel/outreach_config.h"
#include "panel/outreach_texts.h"
#include "platform/application_name.h"
#include "platform/platform.h"
#include "platform/preferences.h"

#include "ui_TipsWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <algorithm>
#include <chrono>

namespace {

// Upper bound of demoCount and the total that writeCounter shows. changePictures has content for
// page 1 alone, so raising this without a new branch there would leave the old picture and text
// under a new number.
constexpr int kTipPageCount = 1;

// Signature lines under the welcome text (configuration: the maker's name and city).
const QString kMakerName = QStringLiteral("ambrelQX");
const QString kMakerCity = QStringLiteral("Portland, Oregon");

const char kWelcomeText[] =
    "Welcome to Vellicue Pro!\n\nPlease click the Start Scrolling button low right to make this tip scrolling. "
    "Meanwhile, you may click the Start button on the VCR window to active the teleprompter text scrolling. \n"
    "All preferences can be simply set by toggle out two preferences drawers. There are three interface windows "
    "in this app, the VCR recording window, the document scrolling window, and the text teleprompter scrolling "
    "window. You can close each of them separately to meet your needs, the app will quit if you close them all.\n"
    "To prepare the scrolling text, please type in, paste text, or drag PDF files and pictures here. The content "
    "in text format will be processed for teleprompter scrolling also. The larger the font in size, the more "
    "resource teleprompter scrolling rendering will be occupied. After use, all contents can be simply selected "
    "and deleted or you can drag them out to the trash bin directly.\n"
    "Video recording is very straight forward, the highest quality video will be recorded to your video saving "
    "folder. All devices that macOS supported will work, please confirm your external device with FaceTime "
    "first, as long as FaceTime works, it will be recognized. \n"
    "As everything is customizable, some settings could be mess up, you can just reset them to default from the "
    "Reset menu.\n\nThank you for using Vellicue Pro and other ambrelQX's app!\n";

const char kAutostartFormat[] =
    "To save the reserved resource of your macOS under sandbox, we've stopped using hidden helper agent on "
    "loading 'Auto open at login (Auto start)' function from version %1. You can simply make any Mac app auto "
    "open at login in two ways:\n\nMethod A:\nplease goto your \n->System Preferences \n-> Users & Groups \n"
    "-> unlock change from left corner\n-> select your user name from left column\n-> select Login Items tab "
    "from right colum\n-> click + button to locate and add '%2'\n-> lock change from left corner\n\nMethod B:\n"
    "from dock icon of '%3'\n->right click icon then clicking Options\n->select Open at Login\n"
    "(see attached screenshot for details)";

// The windows that a taskbar would list: normal windows and dialogs.
QList<QWidget *> applicationWindows(const QWidget *except)
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Menus, tool windows and tooltips have other window types and drop out here. Hidden
        // windows pass, so the taskbar setting reaches them too.
        const Qt::WindowType type = widget->windowType();
        if (widget != except && (type == Qt::Window || type == Qt::Dialog))
            windows.append(widget);
    }
    return windows;
}

} // namespace

QString welcomeTipText()
{
    return QString::fromUtf8(kWelcomeText) + kMakerName + QLatin1Char('\n') + kMakerCity + QLatin1Char('\n');
}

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
    // Has no parent, so the destructor must delete it. The widgets that setupUi puts inside go
    // with it; m_ui holds just pointers to them.
    tipWindow = new QWidget;
    m_ui->setupUi(tipWindow);
    tipImage = m_ui->tipImage;
    tipText = m_ui->tipText;
    // Plain text keeps the line breaks of the welcome text, which rich text would collapse into
    // spaces.
    tipText->setTextFormat(Qt::PlainText);
    picCount = m_ui->picCount;
    tipButton = m_ui->tipButton;

    // Parentless too: an alert borrows the label as its accessory, and MessageBoxAlerts unparents
    // it afterwards. Left inside the message box, it would be deleted with the box and tipView
    // would dangle.
    auto *screenshot = new QLabel;
    screenshot->setPixmap(QPixmap::fromImage(bundleImage(QStringLiteral("autostart.svg"))));
    tipView = screenshot;

    connect(m_ui->nextButton, &QPushButton::clicked, this, &ambrelQXpanel::tipNext);
    connect(m_ui->previousButton, &QPushButton::clicked, this, &ambrelQXpanel::tipPreverious);
    // clicked is emitted for the user's clicks but not for setChecked, so showEasyStartTip can set
    // the tick without storing the setting again.
    connect(tipButton, &QCheckBox::clicked, this, &ambrelQXpanel::tipButtonChanged);
    tipWindow->installEventFilter(this);
}

ambrelQXpanel::~ambrelQXpanel()
{
    delete tipWindow;
    delete tipView; // owned by the alert only while it is shown
}

// Call once: a second call would connect the menu commands again and run each twice per click.
// Platform and Preferences are kept as pointers, so they must outlive their use here.
void ambrelQXpanel::awakeFromNib(Platform &platform, Preferences &defaults, MenuSet *menus)
{
    m_platform = &platform;
    m_defaults = &defaults;
    connectMenus(menus);

    // Set before the label and title are filled in; the mails and the log-in instructions read it
    // later.
    appVersion = builtVersionText();
    if (versionLabel)
        versionLabel->setText(versionLabelText(appVersion));
    if (myWindow)
        myWindow->setWindowTitle(vcrWindowTitle(appVersion));

    // On a first start, Tip is stored as 1 before it is read below, so the tips window stays
    // closed. On later starts the stored choice decides.
    if (defaults.integerForKey(SettingKey::FirstTime) != 1) {
        defaults.setInteger(SettingKey::FirstTime, 1);
        defaults.setInteger(SettingKey::Tip, 1);
        defaults.synchronize();
    }

    addingPromoAppsOfambrelQX(outreach::config().promoNames);

    neverTip = defaults.integerForKey(SettingKey::Tip);
    if (neverTip != 1)
        showEasyStartTip();
}

void ambrelQXpanel::connectMenus(MenuSet *menus)
{
    if (dockButton)
        connect(dockButton, &QCheckBox::clicked, this, &ambrelQXpanel::dockIconSwitching);
    if (!menus)
        return;
    connect(menus->showTips, &QAction::triggered, this, &ambrelQXpanel::showEasyStartTip);
    connect(menus->loginInstructions, &QAction::triggered, this, &ambrelQXpanel::tipsForAutostart);
    connect(menus->supportMail, &QAction::triggered, this, &ambrelQXpanel::sendEmailtoMe);
    connect(menus->featureRequest, &QAction::triggered, this, &ambrelQXpanel::featureRequest);
    connect(menus->rateMe, &QAction::triggered, this, &ambrelQXpanel::rateMe);
    connect(menus->moreApps, &QAction::triggered, this, &ambrelQXpanel::moreBYambrelqx);
}

// Tips window

void ambrelQXpanel::showEasyStartTip()
{
    tipButton->setChecked(neverTip == 1);
    // The page must be filled before fitTipWindow, which measures its contents, and the height set
    // before show so that the window does not open at one size and jump to another.
    demoCount = 1;
    writeCounter();
    changePictures();
    fitTipWindow();
    tipWindow->show();
    tipWindow->raise();
    tipWindow->activateWindow();
}

// Tall enough for the whole page where the screen has room; the page
// scrolls in what is left over.
void ambrelQXpanel::fitTipWindow()
{
    tipWindow->layout()->activate();
    // The viewport's own geometry follows only once the window is shown.
    const QSize viewport = m_ui->tipScroll->maximumViewportSize();
    // The part of the window outside the viewport. A window 400 high with a viewport of 340 gives
    // 60, and a page needing 900 makes wanted 960. With 1000 available on the screen, room is 1000
    // * 9 / 10 = 900, so the window becomes 900 high and the remaining 60 are scrolled.
    const int chrome = tipWindow->height() - viewport.height();
    const int wanted = chrome + m_ui->tipPage->heightForWidth(viewport.width());
    const QScreen *screen = tipWindow->screen() ? tipWindow->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().height() * 9 / 10 : wanted;
    const int height = std::min(wanted, room);
    // Grows but never shrinks, so a window the user made taller keeps its height when the tips are
    // shown again.
    if (height > tipWindow->height())
        tipWindow->resize(tipWindow->width(), height);
}

void ambrelQXpanel::tipNext()
{
    // Stops at the last page instead of wrapping: with one page, 1 < 1 is false and demoCount
    // stays 1.
    if (demoCount < kTipPageCount)
        ++demoCount;
    writeCounter();
    changePictures();
}

void ambrelQXpanel::tipPreverious()
{
    if (demoCount >= 2)
        --demoCount;
    writeCounter();
    changePictures();
}

void ambrelQXpanel::changePictures()
{
    if (demoCount == 1) {
        tipImage->setPixmap(QPixmap::fromImage(bundleImage(QStringLiteral("tip0.png"))));
        tipText->setText(welcomeTipText());
    }
    tipText->update();
    tipImage->update();
}

void ambrelQXpanel::tipButtonChanged()
{
    neverTip = tipButton->isChecked() ? 1 : 0;
    storeInteger(SettingKey::Tip, neverTip);
}

void ambrelQXpanel::windowWillClose()
{
    storeInteger(SettingKey::Tip, neverTip);
}

bool ambrelQXpanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tipWindow && event->type() == QEvent::Close)
        windowWillClose();
    // The close is observed, not blocked: the base class returns false, so the window still
    // handles the event itself.
    return QObject::eventFilter(watched, event);
}

void ambrelQXpanel::writeCounter()
{
    picCount->setText(QStringLiteral("%1 of %2").arg(demoCount).arg(kTipPageCount));
}

void ambrelQXpanel::storeInteger(SettingKey key, qint64 value)
{
    if (!m_defaults)
        return;
    m_defaults->setInteger(key, value);
    m_defaults->synchronize();
}

// Info and outreach

void ambrelQXpanel::open(const QString &url)
{
    // An empty link stands for no destination, such as a blank table entry or a tag out of range.
    // Ignoring it here spares the callers a check.
    if (url.isEmpty() || !m_platform)
        return;
    m_platform->urls->openUrl(QUrl(url));
}

void ambrelQXpanel::rateMe()
{
    open(outreach::config().productStoreURL);
}

void ambrelQXpanel::moreBYambrelqx()
{
    open(outreach::config().makerSearchURL);
}

void ambrelQXpanel::tipsForAutostart()
{
    if (!m_platform)
        return;
    AlertRequest request;
    request.messageText = QStringLiteral("Tips for 'Auto open at login'");
    // The three-argument arg fills the markers in one pass, so a percent sign and digit inside the
    // version or name would stay as text.
    request.informativeText =
        QString::fromUtf8(kAutostartFormat).arg(appVersion, applicationDisplayName(), applicationDisplayName());
    request.buttons = {QStringLiteral("Got it")};
    request.accessoryView = tipView;
    m_platform->alerts->runModal(request);
}

void ambrelQXpanel::sendEmailtoMe()
{
    if (!m_platform)
        return;
    m_platform->urls->openUrl(
        supportMailUrl(outreach::config().supportMailAddress, appVersion, operatingSystemVersionString()));
}

void ambrelQXpanel::featureRequest()
{
    if (!m_platform)
        return;
    AlertRequest request;
    request.messageText = QStringLiteral("Need more functions? or have some ideas?");
    request.informativeText = QStringLiteral("Plese visit app's home page and leave your request there. You may "
                                             "also drop us an email or check out all our apps up to now.");
    // The order gives the answers their meaning. MessageBoxAlerts reports a dismissal as the last
    // button, so cancel must stay last; it matches neither branch below, and nothing opens.
    request.buttons = {QStringLiteral("feature request"), QStringLiteral("more by ambrelQX"), QStringLiteral("cancel")};
    const AlertResponse answer = m_platform->alerts->runModal(request);
    if (answer.button == kAlertFirstButtonReturn) {
        open(outreach::config().productStoreURL);
        // Lets the software centre take the first hand-off before the mail program starts.
        m_platform->runLoop->runFor(std::chrono::milliseconds(200));
        m_platform->urls->openUrl(
            featureRequestMailUrl(outreach::config().supportMailAddress, appVersion, operatingSystemVersionString()));
    } else if (answer.button == kAlertSecondButtonReturn) {
        open(outreach::config().makerSearchURL);
    }
}

void ambrelQXpanel::ambrelqx(int tag)
{
    open(storeLinkForTag(tag));
}

void ambrelQXpanel::addingPromoAppsOfambrelQX(const QStringList &names)
{
    // The order matters: index 1, ambrelSubmenuD, is the menu whose items get no picture below.
    // Clearing first keeps a repeated call from listing the products twice.
    QMenu *menus[] = {ambrelSubmenuS, ambrelSubmenuD, ambrelSubmenuM};
    for (QMenu *menu : menus) {
        if (menu)
            menu->clear();
    }
    for (const QString &name : names) {
        const QIcon picture(QPixmap::fromImage(bundleImage(name)));
        for (int m = 0; m < 3; ++m) {
            if (!menus[m])
                continue;
            QAction *item = menus[m]->addAction(name);
            // excuteMyPromo looks the product up by this value, so it must match the entry in
            // promoNames exactly.
            item->setData(name);
            if (m != 1)
                item->setIcon(picture);
            // The connection ends with item, its sender, so the captured pointer is valid whenever
            // the lambda runs.
            connect(item, &QAction::triggered, this, [this, item] { excuteMyPromo(item); });
        }
    }
}

void ambrelQXpanel::excuteMyPromo(QAction *sender)
{
    const outreach::Config &config = outreach::config();
    // An unknown name gives -1, and promoLinks may be shorter than promoNames; both cases fall
    // back to the maker's page. With 12 names and 10 links, index 9 opens its link and index 10
    // falls back. A duplicate name opens the link of its first entry.
    const qsizetype index = config.promoNames.indexOf(sender->data().toString());
    if (index >= 0 && index < config.promoLinks.size())
        open(config.promoLinks.at(index));
    else
        open(config.makerSearchURL);
}

void ambrelQXpanel::dockIconSwitching()
{
    if (!m_platform || !dockButton)
        return;
    const bool regular = dockButton->isChecked();
    // tipView is parentless between alerts but never a window of its own.
    for (QWidget *window : applicationWindows(tipView))
        m_platform->windowHints->setSkipTaskbar(window, !regular);
    // Queued, so the window is raised after this slot has returned to the event loop. With this as
    // the context object, the call is dropped if the panel is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (myWindow && myWindow->isVisible()) {
                myWindow->raise();
                myWindow->activateWindow();
            }
        },
        Qt::QueuedConnection);
    storeInteger(SettingKey::Dock, regular ? 1 : 0);
}
