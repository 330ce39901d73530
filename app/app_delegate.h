// The application controller: owns every window, control and setting for
// the whole run. Its operations live in the folders of their subsystems:
//   app/           set-up, launch, termination, window commands, settings, resets
//   teleprompter/  scroll controls, font and colour selection
//   document/      vertical roll
//   capture/       devices, recording, saving folder
//   chrome/        drawers, appearance, button-title colouring
//   demo/          the demo tour
#pragma once

#include "capture/capture_devices.h"
#include "capture/movie_file_output.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QTimer;
class QWidget;

class CaptureSession;
class CaptureUpkeep;
class ColorWell;
class DrawerWindow;
class FontPanel;
class FloatSlider;
class MenuSet;
class PreviewView;
class Preferences;
class TeleprompterWindow;
class myDocView;
class scrollView;
class ambrelQXpanel;
struct LaunchRequest;
struct Platform;

namespace Ui {
class VCRWindow;
class DocumentWindow;
class TeleprompterWindow;
class DeviceView;
class TeleControlView;
class FontView;
} // namespace Ui

class AppDelegate : public QObject
{
    Q_OBJECT

public:
    AppDelegate(Platform &platform, Preferences &defaults, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Set-up once the windows exist (the interface's awakeFromNib).
    void awakeFromNib();
    // Once launching has finished: windows to the front, folder, devices.
    void applicationDidFinishLaunching();
    // Runs the termination steps; a second call does nothing.
    void applicationWillTerminate();
    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // Settings store
    void userDefaultsLoad();
    void userDefaultsSave();

    // Teleprompter font (font selection)
    void defaultFontChanged(QObject *sender = nullptr);

    // Outlets
    QMainWindow *VCRWindow = nullptr;
    QMainWindow *textWindow = nullptr;
    TeleprompterWindow *scrollDadWindow = nullptr;
    DrawerWindow *devicePanel = nullptr;
    DrawerWindow *teleControlPanel = nullptr;
    QWidget *deviceView = nullptr;
    QWidget *teleControlView = nullptr;
    PreviewView *preView = nullptr;
    QWidget *fontView = nullptr;
    scrollView *myScroll = nullptr;
    myDocView *documentView = nullptr;
    QMenu *sMenu = nullptr;
    QSystemTrayIcon *statusItem = nullptr;

    FloatSlider *transS = nullptr;
    FloatSlider *speedS = nullptr;
    FloatSlider *smoothS = nullptr;
    QLabel *transD = nullptr;
    QLabel *speedD = nullptr;
    QLabel *smoothD = nullptr;
    QLineEdit *scrollCount = nullptr;
    QSpinBox *scrollSpeed = nullptr;
    QComboBox *vDevicesPop = nullptr;
    QComboBox *aDevicesPop = nullptr;
    QComboBox *AVDevicePopUp = nullptr;
    ColorWell *fontColorWell = nullptr;
    QPushButton *activeButton = nullptr;
    QPushButton *recordButton = nullptr;
    QPushButton *outfolderButton = nullptr;
    QPushButton *saveFontB = nullptr;
    QPushButton *toggleVerticalButton = nullptr;
    QPushButton *playPauseButton = nullptr;
    QPushButton *restartButton = nullptr;
    QCheckBox *openImmediately = nullptr;
    QCheckBox *askMe = nullptr;

    ambrelQXpanel *panel = nullptr;
    MenuSet *menus = nullptr;

    // Settings-fed state
    Preferences &defaults;
    qint64 alphaAlert = 0;
    std::optional<QColor> fontColor;
    std::optional<QFont> myFont0;

    // Font and colour panels
    FontPanel *myFontPanel = nullptr; // the shared font panel, fetched at each opening
    qint32 fullFont = 0;              // 1: the font panel offers all its modes
    qint32 fontPress = 0;             // toggle state of fontspress
    qint32 colorPress = 0;            // toggle state of colorspress

    // How "Reset as a New App" ends the program; empty: the application's
    // event loop quits, which runs the termination steps.
    std::function<void()> terminateApplication;

    // Appearance
    QColor TungstenColor;
    QColor MercuryColor;
    bool dark = false;
    QString statusItemImageName;

    // Drawers: whether each is out (flipped when its slide starts).
    bool vcrDrawerOpen = false;
    bool teleDrawerOpen = false;

    // Demo: ticks handled since the demo last started.
    qint32 demoCount = 0;
    // The running demo's timer is a child of the controller by this name;
    // the frame animations of the tour are children of their windows.
    static constexpr QLatin1String kDemoTimerName{"demoTimer"};
    static constexpr QLatin1String kDemoFrameAnimationName{"demoFrameAnimation"};
    // Whether a demo timer is running.
    bool demoRunning() const;

    // Document roll
    std::unique_ptr<QTimer> scrollTimer; // present exactly while the roll runs
    qint32 yy = 0;

    // Saving folder
    QUrl bookmarkFileURL;
    qint32 startCount = 0;

    // Capture devices, in the order discovery gave them
    QList<CaptureDevice> vdevices;
    QList<CaptureDevice> adevices;
    QList<CaptureDevice> allDivicesDiscovery;
    // Where the device lists come from; empty: the system's device monitor.
    std::function<DeviceLists()> deviceDiscovery;

    // Capture session and recording
    CaptureSession *session = nullptr; // one per run, made by the first findAllDevices
    MovieFileOutput *movieFileOutput = nullptr;
    std::optional<CaptureDevice> videoCaptureDevice;
    std::optional<CaptureDevice> audioCaptureDevice;
    QString fileString; // the last recording started
    // The time a recording is named after; empty: now.
    std::function<QDateTime()> recordingClock;

    // Cameras, rediscovered, also listed in AVDevicePopUp.
    QList<CaptureDevice> devicesThatCanProduceVideo();
    // Launch: beep and ask for a folder when none was restored.
    void promptIfNoSavingFolder();
    // The missing-folder alert, a short pause, then the folder chooser.
    void missingFolderPrompt();

    // Reports of a recording, on the main thread.
    void didStartRecording(const QString &path);
    void willFinishRecording(const QString &path, const QString &error);
    void didFinishRecording(const QString &path, const QString &error, bool successfullyFinished);

public slots:
    // Window commands
    void reOpenAllClosedWindow(QObject *sender = nullptr);
    void showVCRWindow(QObject *sender = nullptr);
    void showTextWindow(QObject *sender = nullptr);
    void showTeleprompter(QObject *sender = nullptr);

    // Reset commands
    void resetAsNewApp(QObject *sender = nullptr);
    void resetAllUsersettings(QObject *sender = nullptr);
    void resetAllTips(QObject *sender = nullptr);
    void resetAllAlerts(QObject *sender = nullptr);
    void resetDefaultPosition(QObject *sender = nullptr);

    // Scroll controls
    void speedandsmoothChanged(QObject *sender = nullptr);
    void transparencyChanged(QObject *sender = nullptr);
    void playPauseScroll(QObject *sender = nullptr);
    void reStartScroll(QObject *sender = nullptr);
    void controlTextDidChange(QObject *field);

    // Font and colour selection
    void selectFont(QObject *sender = nullptr);
    void saveCurrentFont(QObject *sender = nullptr);
    void cancelFontSetting(QObject *sender = nullptr);
    void fontspress(QObject *sender = nullptr);
    void colorspress(QObject *sender = nullptr);
    void changeFontColor(QObject *sender = nullptr);
    // From the font manager while the controller is its target.
    void changeFont(QObject *sender = nullptr);
    quint32 validModesForFontPanel(QObject *panel = nullptr) const;
    void hideColorPanel();
    void showAlphaAlert();

    // Document
    void stylespress(QObject *sender = nullptr);
    void settingScroolSpeed(QObject *sender = nullptr);
    void verticalScroll(QObject *sender = nullptr);
    void startTheVerticalTimer();

    // Capture
    void tipsForIphone(QObject *sender = nullptr);
    void checkSavingFolder(QObject *sender = nullptr);
    void setupDefaultSavingFolder(QObject *sender = nullptr);
    void findAllDevices(QObject *sender = nullptr);
    void selectVideoDevice(QObject *sender = nullptr);
    void selectAudioDevice(QObject *sender = nullptr);
    void activeDevices(QObject *sender = nullptr);
    void recordingAndStop(QObject *sender = nullptr);
    void stopCaptureSession();
    void releaseSavingFolder();
    void startRunningDevices(QObject *sender = nullptr);

    // Chrome
    void toggleVCRdrawer(QObject *sender = nullptr);
    void toggleTELEdrawer(QObject *sender = nullptr);
    void windowDidResize();
    void darkModeChanged();
    void statusItemAppearanceChanged();
    static void changeButtonsColor(QPushButton *button, const QColor &color);
    // A window's background, with text that stays readable on it.
    static void setWindowBackground(QWidget *window, const QColor &color);

    // Demo
    void enterDemoMode(QObject *sender = nullptr);
    // One demo tick; `timer` is the firing timer (none: the running demo's).
    void startDemoTimer(QTimer *timer = nullptr);

public:
    // Another launch of the program handed its request to this copy: come
    // forward, take a file as if dropped, or run a launcher action.
    void launchRequested(const LaunchRequest &request);
    // The program's normal quit: the termination steps run once.
    void quitApplication();

signals:
    // A recording's finish report has been handled: kept, moved, opened or deleted.
    void recordingFinished(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createWindows();
    void connectControls();
    void createStatusItem();
    void createDrawers();
    void bringToFront(QWidget *window);
    void activateApplication();
    void drawersFollowVcrWindow();
    void slideDrawer(DrawerWindow *drawer, const QRectF &from, const QRectF &to);
    void setStatusItemImage(const QString &name);
    QList<QTimer *> demoTimers() const;

    Platform &m_platform;
    std::unique_ptr<Ui::VCRWindow> m_vcrUi;
    std::unique_ptr<Ui::DocumentWindow> m_documentUi;
    std::unique_ptr<Ui::TeleprompterWindow> m_teleprompterUi;
    std::unique_ptr<Ui::DeviceView> m_deviceUi;
    std::unique_ptr<Ui::TeleControlView> m_teleControlUi;
    std::unique_ptr<Ui::FontView> m_fontUi;
    bool m_terminated = false;
    bool m_drawersFollowPending = false;

    // Capture
    void prepareCaptureSession();
    void attachPreview();
    bool waitForUnfinishedRecording();
    // The steps of STOP, also taken when a recording ends on its own.
    void leaveRecordingState();
    // Devices let go while no window shows, recordings that end on their
    // own, lost devices coming back (capture/capture_upkeep.h).
    friend class CaptureUpkeep;
    CaptureUpkeep *m_upkeep = nullptr;
    std::unique_ptr<RecordingDelegate> m_recordingReports;
    QStringList m_unfinishedRecordings; // started, not yet reported finished
    QStringList m_openWhenFinished;     // stopped with "open immediately" and no question
};
