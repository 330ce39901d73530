#include "app/app_delegate.h"

#include "app/bundle_resources.h"
#include "app/menu_set.h"
#include "capture/capture_session.h"
#include "capture/recording_state.h"
#include "chrome/appearance_state.h"
#include "chrome/drawer_frames.h"
#include "chrome/drawer_window.h"
#include "chrome/float_slider.h"
#include "chrome/hiden_slidercell.h"
#include "document/my_doc_view.h"
#include "panel/ambrel_qx_panel.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "platform/window_activation.h"
#include "platform/window_frames.h"
#include "teleprompter/color_well.h"
#include "teleprompter/countdown_state.h"
#include "teleprompter/prompter_key_state.h"
#include "teleprompter/prompter_output_state.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"
#include "teleprompter/voice_follow_state.h"

#include "ui_DeviceView.h"
#include "ui_DocumentWindow.h"
#include "ui_FontView.h"
#include "ui_TeleControlView.h"
#include "ui_TeleprompterWindow.h"
#include "ui_VCRWindow.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QLayout>
#include <QMenuBar>
#include <QResizeEvent>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {

// A control takes the range of the key that stores its value.
void takeRange(FloatSlider *slider, SettingKey key)
{
    const SettingRange &range = settingRange(key);
    slider->setFloatRange(float(range.minimum), float(range.maximum), float(range.step));
}

// The casts drop any fraction, 1.5 becoming 1, so the key needs whole-number bounds and a
// whole-number step for the stepper to cover the same range.
void takeRange(QSpinBox *stepper, SettingKey key)
{
    const SettingRange &range = settingRange(key);
    stepper->setRange(int(range.minimum), int(range.maximum));
    stepper->setSingleStep(int(range.step));
}

constexpr double kDocumentFontSize = 24.0;
// How long bringing the windows forward waits for an open alert to get the
// focus.
constexpr int kAlertFocusWaitMs = 3000;

// One row of the controls' wiring: a control, the signal it sends and the
// action that takes it, with the control as the action's sender.
class ControlRow
{
public:
    using Action = void (AppDelegate::*)(QObject *);

    // Control and signal types differ from row to row. The lambda hides them behind one
    // std::function, so all rows fit in one array; nothing is connected until connectTo supplies
    // the controller.
    template<typename Control, typename Signal>
    ControlRow(Control *control, Signal signal, Action action)
        : m_connect([control, signal, action](AppDelegate *controller) {
            // The inner lambda takes no arguments, so the signal's own value is dropped and the
            // action gets only the control. With the controller as context object, the connection
            // ends when either side is destroyed.
            QObject::connect(control, signal, controller,
                             [controller, control, action] { (controller->*action)(control); });
        })
    { }

    void connectTo(AppDelegate *controller) const { m_connect(controller); }

private:
    std::function<void(AppDelegate *)> m_connect;
};

} // namespace

AppDelegate::AppDelegate(Platform &platform, Preferences &store, QObject *parent)
    : QObject(parent)
    , defaults(store)
    , m_platform(platform)
    , m_vcrUi(std::make_unique<Ui::VCRWindow>())
    , m_documentUi(std::make_unique<Ui::DocumentWindow>())
    , m_teleprompterUi(std::make_unique<Ui::TeleprompterWindow>())
    , m_deviceUi(std::make_unique<Ui::DeviceView>())
    , m_teleControlUi(std::make_unique<Ui::TeleControlView>())
    , m_fontUi(std::make_unique<Ui::FontView>())
    , m_voiceFollow(std::make_unique<VoiceFollowState>())
    , m_prompterOutput(std::make_unique<PrompterOutputState>())
    , m_countdown(std::make_unique<CountdownState>())
    , m_prompterKeys(std::make_unique<PrompterKeyState>())
    , m_recording(std::make_unique<RecordingState>())
    , m_appearance(std::make_unique<AppearanceState>())
{
    initBundleResources();
    createWindows();
    connectControls();
}

AppDelegate::~AppDelegate()
{
    // The session hands frames to the preview: it stops before the windows go.
    stopCaptureSession();
    // The follower goes before the session, with the controller's children.
    if (session)
        session->setSpeechSink(nullptr);
    delete panel;
    delete statusItem;
    // The output reads the strip and the roll while it draws.
    deletePrompterOutput();
    delete scrollDadWindow;
    delete textWindow;
    delete VCRWindow; // and the drawers it owns
    delete fontView;
}

void AppDelegate::createWindows()
{
    VCRWindow = new QMainWindow;
    m_vcrUi->setupUi(VCRWindow);
    preView = m_vcrUi->preView;
    recordButton = m_vcrUi->recordButton;
    playPauseButton = m_vcrUi->playPauseButton;
    restartButton = m_vcrUi->restartButton;

    textWindow = new QMainWindow;
    m_documentUi->setupUi(textWindow);
    documentView = m_documentUi->documentView;
    documentView->awakeFromNib(*m_platform.appearance, *m_platform.log);
    documentView->setRuler(m_documentUi->rulerView);
    scrollCount = m_documentUi->scrollCount;
    scrollSpeed = m_documentUi->scrollSpeed;
    takeRange(scrollSpeed, SettingKey::VerticalSpeed);
    toggleVerticalButton = m_documentUi->toggleVerticalButton;

    scrollDadWindow = new TeleprompterWindow;
    m_teleprompterUi->setupUi(scrollDadWindow);
    myScroll = m_teleprompterUi->myScroll;
    // The view fills its window from the start: its height sizes the font
    // before the window is first shown.
    scrollDadWindow->layout()->activate();

    deviceView = new QWidget;
    m_deviceUi->setupUi(deviceView);
    vDevicesPop = m_deviceUi->vDevicesPop;
    aDevicesPop = m_deviceUi->aDevicesPop;
    AVDevicePopUp = m_deviceUi->AVDevicePopUp;
    activeButton = m_deviceUi->activeButton;
    outfolderButton = m_deviceUi->outfolderButton;
    openImmediately = m_deviceUi->openImmediately;
    askMe = m_deviceUi->askMe;

    teleControlView = new QWidget;
    m_teleControlUi->setupUi(teleControlView);
    transS = m_teleControlUi->transS;
    speedS = m_teleControlUi->speedS;
    smoothS = m_teleControlUi->smoothS;
    transD = m_teleControlUi->transD;
    speedD = m_teleControlUi->speedD;
    smoothD = m_teleControlUi->smoothD;
    fontColorWell = m_teleControlUi->fontColorWell;
    m_voiceFollow->voiceFollowCheck = m_teleControlUi->voiceFollowCheck;
    m_voiceFollow->voiceModelPop = m_teleControlUi->voiceModelPop;
    m_voiceFollow->voiceLevel = m_teleControlUi->voiceLevel;
    m_countdown->countdownCheck = m_teleControlUi->countdownCheck;
    takeRange(transS, SettingKey::Trans);
    takeRange(speedS, SettingKey::Step);
    takeRange(smoothS, SettingKey::Smooth);
    useKnobPicture(transS);
    useKnobPicture(speedS);
    useKnobPicture(smoothS);

    fontView = new QWidget;
    m_fontUi->setupUi(fontView);
    saveFontB = m_fontUi->saveFontB;

    setupVoiceFollow();

    menus = new MenuSet(this);
    menus->populate(VCRWindow->menuBar());
    menus->populate(textWindow->menuBar());
    menus->addShortcutsTo(scrollDadWindow);
    setupPrompterOutput();
    setupPrompterKeys();
    sMenu = menus->statusMenu();

    panel = new ambrelQXpanel({VCRWindow, m_vcrUi->versionLabel, m_teleControlUi->dockButton, menus->ambrelSubmenuS,
                               menus->ambrelSubmenuD, menus->ambrelSubmenuM});

    VCRWindow->installEventFilter(this);
    // Alerts stand over the VCR window unless they name another.
    m_platform.alerts->setHomeWindow(VCRWindow);
}

void AppDelegate::connectControls()
{
    const ControlRow rows[] = {
        {speedS, &FloatSlider::floatValueChanged, &AppDelegate::speedandsmoothChanged},
        {smoothS, &FloatSlider::floatValueChanged, &AppDelegate::speedandsmoothChanged},
        {transS, &FloatSlider::floatValueChanged, &AppDelegate::transparencyChanged},
        {playPauseButton, &QPushButton::clicked, &AppDelegate::playPauseScroll},
        {restartButton, &QPushButton::clicked, &AppDelegate::reStartScroll},
        {scrollCount, &QLineEdit::textEdited, &AppDelegate::controlTextDidChange},
        {scrollSpeed, &QSpinBox::valueChanged, &AppDelegate::settingScroolSpeed},
        {toggleVerticalButton, &QPushButton::clicked, &AppDelegate::verticalScroll},
        {m_documentUi->rulerButton, &QPushButton::clicked, &AppDelegate::stylespress},
        {m_vcrUi->toggleCaptureDrawerButton, &QPushButton::clicked, &AppDelegate::toggleVCRdrawer},
        {m_vcrUi->toggleTeleprompterDrawerButton, &QPushButton::clicked, &AppDelegate::toggleTELEdrawer},
        {recordButton, &QPushButton::clicked, &AppDelegate::recordingAndStop},
        {activeButton, &QPushButton::clicked, &AppDelegate::activeDevices},
        {outfolderButton, &QPushButton::clicked, &AppDelegate::setupDefaultSavingFolder},
        {vDevicesPop, &QComboBox::activated, &AppDelegate::selectVideoDevice},
        {aDevicesPop, &QComboBox::activated, &AppDelegate::selectAudioDevice},
        {m_teleControlUi->selectFontButton, &QPushButton::clicked, &AppDelegate::selectFont},
        {m_teleControlUi->fontsButton, &QPushButton::clicked, &AppDelegate::fontspress},
        {m_teleControlUi->colorsButton, &QPushButton::clicked, &AppDelegate::colorspress},
        {m_teleControlUi->applyColorButton, &QPushButton::clicked, &AppDelegate::changeFontColor},
        {m_voiceFollow->voiceFollowCheck, &QCheckBox::clicked, &AppDelegate::voiceFollowChanged},
        {m_voiceFollow->voiceModelPop, &QComboBox::activated, &AppDelegate::voiceModelChosen},
        {m_countdown->countdownCheck, &QCheckBox::clicked, &AppDelegate::countdownChanged},
        {saveFontB, &QPushButton::clicked, &AppDelegate::saveCurrentFont},
        {m_fontUi->cancelFontButton, &QPushButton::clicked, &AppDelegate::cancelFontSetting},
    };
    for (const ControlRow &row : rows)
        row.connectTo(this);
}

void AppDelegate::awakeFromNib()
{
    TungstenColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
    MercuryColor = QColor::fromRgbF(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f);

    createStatusItem();

    myScroll->setupScroll(*m_platform.windowHints, *m_platform.log);
    userDefaultsLoad();
    defaultFontChanged(this);
    sharedColorPanel()->setOption(QColorDialog::ShowAlphaChannel);

    textWindow->setWindowOpacity(1.0);

    documentView->setReadOnly(false);
    documentView->setTabChangesFocus(false); // Return and Tab go into the text
    documentView->setAcceptRichText(true);
    QFont documentFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    documentFont.setPointSizeF(kDocumentFontSize);
    documentView->document()->setDefaultFont(documentFont);
    documentView->setCurrentFont(documentFont);
    documentView->setUsesRuler(true);
    documentView->setRulerVisible(true);

    changeButtonsColor(toggleVerticalButton, Qt::red);
    changeButtonsColor(saveFontB, Qt::red);

    createDrawers();
    darkModeChanged();
    connect(m_platform.appearance.get(), &AppearanceSource::changed, this, &AppDelegate::darkModeChanged);
    panel->awakeFromNib(m_platform, defaults, menus);
}

void AppDelegate::createStatusItem()
{
    statusItem = new QSystemTrayIcon;
    setStatusItemImage(QStringLiteral("777-22-B"));
    statusItem->setToolTip(QStringLiteral("Vellicue Pro℠"));
    statusItem->setContextMenu(sMenu);
    connect(statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The context menu set above answers the right click. A plain left click arrives as
        // Trigger and opens the same menu at the pointer; other reasons are ignored, so a right
        // click does not open it twice.
        if (reason == QSystemTrayIcon::Trigger)
            sMenu->popup(QCursor::pos());
    });
    statusItem->show();
    // The icon follows the desktop's palette: evaluated now and at every
    // palette change (see eventFilter).
    statusItemAppearanceChanged();
}

// Both drawers start at their closed frames, in line with vcrDrawerOpen and teleDrawerOpen, which
// are false by default.
void AppDelegate::createDrawers()
{
    const QRectF vcr = frameOf(VCRWindow);
    devicePanel = new DrawerWindow(VCRWindow, deviceView);
    devicePanel->place(captureDrawerFrames(vcr).closed);
    devicePanel->setOpenToView(true);

    teleControlPanel = new DrawerWindow(VCRWindow, teleControlView);
    teleControlPanel->place(teleprompterDrawerFrames(vcr).closed);
    teleControlPanel->setOpenToView(true);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // A quit asked during the set-up, and any the launch's alerts and
    // dialogs see (they answer as dismissed), leaves the rest undone: the
    // camera above all.
    if (quitting())
        return;
    bringToFront(textWindow);
    bringToFront(scrollDadWindow);
    bringToFront(VCRWindow);
    QMetaObject::invokeMethod(this, &AppDelegate::activateApplication, Qt::QueuedConnection);

    if (defaults.integerForKey(SettingKey::Iphone) != 1)
        tipsForIphone(this);
    if (quitting())
        return;
    checkSavingFolder(this);
    promptIfNoSavingFolder();
    if (quitting())
        return;
    findAllDevices(this);
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    // A take that runs is finished playable; giving back its header room
    // waits for the next launch, so that a long take does not hold up the exit.
    if (movieFileOutput)
        movieFileOutput->leaveCompactionToNextLaunch();
    stopCaptureSession();
    if (m_terminationDone)
        return; // the X server went while the take finished
    userDefaultsSave();
    releaseSavingFolder();
    m_terminationDone = true;
}

void AppDelegate::applicationWillTerminateAtOnce()
{
    if (m_terminationDone)
        return;
    m_terminated = true;
    if (movieFileOutput) {
        movieFileOutput->leaveCompactionToNextLaunch();
        movieFileOutput->finishAtOnce();
    }
    // Its threads stop before Qt's exit takes the objects they report to.
    if (session)
        session->stopRunning();
    userDefaultsSave();
    releaseSavingFolder();
    m_terminationDone = true;
}

// Only asks the platform to quit; the termination steps are not called from here.
void AppDelegate::quitApplication()
{
    m_platform.termination->quit();
}

bool AppDelegate::quitting() const
{
    return m_platform.termination->quitting();
}

// This changes visibility and stacking only; keyboard focus is requested separately by
// activateApplication.
void AppDelegate::bringToFront(QWidget *window)
{
    window->show();
    window->raise();
}

void AppDelegate::activateApplication()
{
    VCRWindow->activateWindow();
}

void AppDelegate::reOpenAllClosedWindow(QObject *)
{
    bringAllToFront(WindowActivation::askedInTheProgram());
}

void AppDelegate::bringAllToFront(const WindowActivation::Permit &permit)
{
    // Raised by the window manager as it activates them: a raise asked of it
    // besides is one more change of the front window for it to order.
    for (QWidget *window : {static_cast<QWidget *>(scrollDadWindow), static_cast<QWidget *>(textWindow),
                            static_cast<QWidget *>(VCRWindow)})
        window->show();
    QList<QWindow *> backToFront{scrollDadWindow->windowHandle(), textWindow->windowHandle(),
                                 VCRWindow->windowHandle()};
    // An alert or dialog the user has yet to answer comes in front of them.
    // A window manager asked to activate a window that the alert blocks
    // activates the alert in its place and leaves the window behind: once
    // the alert has the focus, the program raises its windows under it.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->windowHandle()) {
        QWindow *alert = modal->windowHandle();
        backToFront.append(alert);
        auto *watch = new QObject(this);
        QTimer::singleShot(kAlertFocusWaitMs, watch, &QObject::deleteLater);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, watch, [this, watch, alert](QWindow *focus) {
            if (focus != alert)
                return;
            watch->deleteLater();
            // After the window manager is done with the alert's activation.
            QMetaObject::invokeMethod(
                alert,
                [this, alert] {
                    for (QWidget *window : {static_cast<QWidget *>(textWindow), static_cast<QWidget *>(VCRWindow)})
                        window->windowHandle()->raise();
                    alert->raise();
                },
                Qt::QueuedConnection);
        });
    }
    WindowActivation::bringForward(backToFront, permit);
}

void AppDelegate::showVCRWindow(QObject *)
{
    if (VCRWindow->isVisible())
        VCRWindow->hide();
    else
        bringToFront(VCRWindow);
}

// Showing the text window also shows the VCR window, even if it was hidden, and leaves it on top.
// Hiding affects the text window alone.
void AppDelegate::showTextWindow(QObject *)
{
    if (textWindow->isVisible()) {
        textWindow->hide();
    } else {
        bringToFront(textWindow);
        bringToFront(VCRWindow);
    }
}

// Follows the same rule as showTextWindow: the VCR window comes along on showing, not on hiding.
void AppDelegate::showTeleprompter(QObject *)
{
    if (scrollDadWindow->isVisible()) {
        scrollDadWindow->hide();
    } else {
        bringToFront(scrollDadWindow);
        bringToFront(VCRWindow);
    }
}

void AppDelegate::drawersFollowVcrWindow()
{
    // The event filter is installed in the constructor but the drawers are made in awakeFromNib,
    // so a call can arrive before they exist.
    if (!devicePanel || !teleControlPanel)
        return;
    // A drawer at rest stands at its open or closed frame of the VCR
    // window's current frame; a sliding one finishes its slide.
    const QRectF vcr = frameOf(VCRWindow);
    const DrawerFrames capture = captureDrawerFrames(vcr);
    const DrawerFrames teleprompter = teleprompterDrawerFrames(vcr);
    // Each drawer is judged on its own, so one may slide while the other is placed. At rest the
    // flag names the frame: with vcrDrawerOpen true, devicePanel goes to capture.open.
    if (devicePanel->isSliding())
        devicePanel->updateCover();
    else
        devicePanel->place(vcrDrawerOpen ? capture.open : capture.closed);
    if (teleControlPanel->isSliding())
        teleControlPanel->updateCover();
    else
        teleControlPanel->place(teleDrawerOpen ? teleprompter.open : teleprompter.closed);
}

// The filter only observes: the base class returns false, so the VCR window still handles its
// events itself.
bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == VCRWindow) {
        switch (event->type()) {
        case QEvent::Resize:
            // A resize from 800x600 to 800x600 skips windowDidResize but still falls through, so
            // the drawers follow in either case.
            if (const auto *resize = static_cast<QResizeEvent *>(event); resize->size() != resize->oldSize())
                windowDidResize();
            [[fallthrough]];
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
            // The drawers travel with the VCR window. The window's outer
            // frame is only final once the window system has answered, so
            // they take their place from it once the pending events are done.
            if (!m_drawersFollowPending) {
                // Dragging sends many moves in a row. While the flag is up, further events queue
                // nothing, so ten moves before the queued call runs cost one update.
                m_drawersFollowPending = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Cleared before the update, so an event raised during it can queue
                        // another.
                        m_drawersFollowPending = false;
                        drawersFollowVcrWindow();
                    },
                    Qt::QueuedConnection);
            }
            break;
        case QEvent::ApplicationPaletteChange:
            statusItemAppearanceChanged();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
