// The application controller: owns every window, control and setting for
// the whole run. Its core is app/app_delegate.cpp; its other operations live
// in the folders of their subsystems, each group in a file of its own named
// <group>_actions.cpp. Below, every group names its file, in the order of
// the folders: app, teleprompter, document, capture, chrome, demo.
#pragma once

#include "capture/capture_devices.h"
#include "capture/capture_failure.h"
#include "teleprompter/paced_track.h"
#include "teleprompter/prompter_keys.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QScreen;
class QSpinBox;
class QSystemTrayIcon;
class QTimer;
class QWidget;

class CaptureSession;
class ColorWell;
class DrawerWindow;
class FontPanel;
class FloatSlider;
class LevelMeter;
class MenuSet;
class MovieFileOutput;
class PreviewView;
class Preferences;
class TeleprompterWindow;
class myDocView;
class scrollView;
class ambrelQXpanel;
struct LaunchRequest;
struct Platform;
namespace WindowActivation {
struct Permit;
}

// The state of the groups that keep state of their own, each declared
// beside its actions file.
struct AppearanceState;
struct CountdownState;
struct PrompterKeyState;
struct PrompterOutputState;
struct RecordingState;
struct VoiceFollowState;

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

    // app/app_delegate.cpp: the windows, set-up, launch, termination, window commands

public:
    AppDelegate(Platform &platform, Preferences &defaults, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Set-up once the windows exist (the interface's awakeFromNib).
    void awakeFromNib();
    // Once launching has finished: windows to the front, folder, devices.
    void applicationDidFinishLaunching();
    // Runs the termination steps; a second call does nothing.
    void applicationWillTerminate();
    // The termination steps where no event loop may run any more (the X
    // server is gone and Qt ends the program as soon as control is back in
    // one): the take is finished on this thread, left for the next launch to
    // compact, and the settings are saved. Also from inside
    // applicationWillTerminate, which then never goes on.
    void applicationWillTerminateAtOnce();
    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // The program's quit (menu, termination signal, another launch, reset):
    // every event loop ends, open alerts and dialogs among them, and the
    // termination steps run once.
    void quitApplication();
    // Whether a quit is under way: nothing new is begun.
    bool quitting() const;
    // Whether the termination steps have begun.
    bool terminated() const { return m_terminated; }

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

    // The settings store every group writes to.
    Preferences &defaults;

public slots:
    void reOpenAllClosedWindow(QObject *sender = nullptr);
    void showVCRWindow(QObject *sender = nullptr);
    void showTextWindow(QObject *sender = nullptr);
    void showTeleprompter(QObject *sender = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createWindows();
    void connectControls();
    void createStatusItem();
    void createDrawers();
    void bringToFront(QWidget *window);
    void activateApplication();
    // reOpenAllClosedWindow for a request that the permit says the user made.
    void bringAllToFront(const WindowActivation::Permit &permit);
    void drawersFollowVcrWindow();

    Platform &m_platform;
    std::unique_ptr<Ui::VCRWindow> m_vcrUi;
    std::unique_ptr<Ui::DocumentWindow> m_documentUi;
    std::unique_ptr<Ui::TeleprompterWindow> m_teleprompterUi;
    std::unique_ptr<Ui::DeviceView> m_deviceUi;
    std::unique_ptr<Ui::TeleControlView> m_teleControlUi;
    std::unique_ptr<Ui::FontView> m_fontUi;
    bool m_terminated = false;
    bool m_terminationDone = false; // the steps ran to their end, the one way or the other
    bool m_drawersFollowPending = false;

    // app/settings_actions.cpp: every setting loaded at start-up, saved at termination

public:
    void userDefaultsLoad();
    void userDefaultsSave();

private:
    // The three windows take their stored frames, held to the screens, and
    // the minimums the store's frames keep to.
    void applyStoredFrames();

    // app/reset_actions.cpp: the Reset menu

public slots:
    void resetAsNewApp(QObject *sender = nullptr);
    void resetAllUsersettings(QObject *sender = nullptr);
    void resetAllTips(QObject *sender = nullptr);
    void resetAllAlerts(QObject *sender = nullptr);
    void resetDefaultPosition(QObject *sender = nullptr);

    // app/launch_request_actions.cpp: what later launches of the program ask

public:
    // Another launch of the program handed its request to this copy: come
    // forward, take a file as if dropped, or run a launcher action.
    void launchRequested(const LaunchRequest &request);

    // teleprompter/scroll_control_actions.cpp: the sliders and buttons that drive the line

public slots:
    void speedandsmoothChanged(QObject *sender = nullptr);
    void transparencyChanged(QObject *sender = nullptr);
    void playPauseScroll(QObject *sender = nullptr);
    void reStartScroll(QObject *sender = nullptr);
    void controlTextDidChange(QObject *field);

    // teleprompter/font_selection_actions.cpp: the teleprompter's font and colour

public:
    void defaultFontChanged(QObject *sender = nullptr);

    std::optional<QColor> fontColor;
    std::optional<QFont> myFont0;
    qint64 alphaAlert = 0;
    FontPanel *myFontPanel = nullptr; // the shared font panel, fetched at each opening
    qint32 fullFont = 0;              // 1: the font panel offers all its modes
    qint32 fontPress = 0;             // toggle state of fontspress
    qint32 colorPress = 0;            // toggle state of colorspress

public slots:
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

    // teleprompter/voice_follow_actions.cpp: the line following the speaker's voice

public:
    VoiceFollowState &voiceFollowState() const { return *m_voiceFollow; }

    // Following on or off as the check box says: the model, the microphone
    // and the script are checked, the session's sound goes to the follower
    // only while it follows. A reason it cannot is told once.
    void applyVoiceFollow();
    // While it follows the voice in this document: the roll's top that keeps
    // the spoken line a third of the way down the view; timedSpeed: the
    // timed roll's pace (points a second).
    std::optional<double> spokenRollTop(double timedSpeed);
    // The line or the roll was taken somewhere by hand: following goes on
    // from there.
    void voiceFollowLineMovedTo(double x);
    void voiceFollowRollMoved();

public slots:
    void voiceFollowChanged(QObject *sender = nullptr);
    void voiceModelChosen(QObject *sender = nullptr);

private:
    void setupVoiceFollow();
    void loadVoiceFollow();
    void updateSpeechSink();
    void tellVoiceProblem(const QString &why);
    std::unique_ptr<VoiceFollowState> m_voiceFollow;

    // teleprompter/prompter_output_actions.cpp: the prompter output window, the strip's mirrors

public:
    PrompterOutputState &prompterOutputState() const { return *m_prompterOutput; }

    // Opens the output on the stored screen (else the primary one), full screen.
    void openPrompterOutput();
    void closePrompterOutput();
    // The output's script, font and colour as the teleprompter's are now.
    void refreshPrompterOutput();
    // Whether the output is open and follows the document roll.
    bool prompterOutputFollowsRoll() const;
    // The open output leaves full screen, if it is in it.
    void leavePrompterOutputFullScreen();
    // A text shown large over the open output (empty: none).
    void setPrompterOutputOverlay(const QString &text);

public slots:
    void togglePrompterOutput(QObject *sender = nullptr);

private:
    void setupPrompterOutput();
    void loadPrompterOutput();
    void placePrompterOutput();
    // Hides the strip while the output fills its screen (none: fills no
    // screen) and shows it again once that is over.
    void stripMakesWayFor(const QScreen *filled);
    void fillOutputScreenMenu();
    // At the end of the run: the window and the menus go.
    void deletePrompterOutput();
    std::unique_ptr<PrompterOutputState> m_prompterOutput;

    // teleprompter/countdown_actions.cpp: the 3-2-1 countdown before the line moves or a recording starts

public:
    CountdownState &countdownState() const { return *m_countdown; }
    // Whether the check box asks for a countdown.
    bool countdownWanted() const;
    // With the check box on: 3, 2, 1 shown on the strip and the output, a
    // second each; false when a countdown is already on or a quit cut it
    // short (the caller does nothing). At once true with it off.
    bool countDown();

public slots:
    void countdownChanged(QObject *sender = nullptr);

private:
    void loadCountdown();
    void showCountdown(const QString &text);
    std::unique_ptr<CountdownState> m_countdown;

    // teleprompter/prompter_key_actions.cpp: keys, clickers and global shortcuts

public:
    // What the keys drive: the teleprompter's line or the document's roll.
    enum class PrompterTarget { Line, Roll };
    using GlobalShortcutState = ::GlobalShortcutState;
    void performPrompterAction(PrompterAction action, PrompterTarget target);
    GlobalShortcutState globalShortcuts() const;

public slots:
    void showKeyboardHelp(QObject *sender = nullptr);

private:
    void setupPrompterKeys();
    void handleOutputKey(QKeyEvent *event);
    // Which global shortcuts the desktop bound, with their triggers, and which not.
    QString globalShortcutsHelp() const;
    // Global shortcuts and the output window's keys drive what the output follows.
    PrompterTarget outputTarget() const;
    void changeStepByNotch(PrompterTarget target, bool faster);
    void jumpLineToSentence(bool forward);
    void jumpRollToSentence(bool forward);
    const QList<qsizetype> &sentencesOf(const QString &text);
    std::unique_ptr<PrompterKeyState> m_prompterKeys;

    // document/vertical_scroll_actions.cpp: the document's upward roll, the ruler

public:
    std::unique_ptr<QTimer> scrollTimer; // present exactly while the roll runs
    qint32 yy = 0;
    // The view's top as the roll moves it, read by views on their own clock.
    PacedTrack rollTrack;

public slots:
    void stylespress(QObject *sender = nullptr);
    void settingScroolSpeed(QObject *sender = nullptr);
    void verticalScroll(QObject *sender = nullptr);
    void startTheVerticalTimer();

private:
    // One step of the roll keeping the spoken line in view; false when it
    // does not follow the voice.
    bool followVoiceInRoll();

public slots:

    // capture/device_choice_actions.cpp: discovery, the device pop-ups, the stored choice, the camera reminder

public:
    // In the order discovery gave them.
    QList<CaptureDevice> vdevices;
    QList<CaptureDevice> adevices;
    QList<CaptureDevice> allDivicesDiscovery;

    // Cameras, rediscovered, also listed in AVDevicePopUp.
    QList<CaptureDevice> devicesThatCanProduceVideo();

public slots:
    void tipsForIphone(QObject *sender = nullptr);
    void findAllDevices(QObject *sender = nullptr);
    void selectVideoDevice(QObject *sender = nullptr);
    void selectAudioDevice(QObject *sender = nullptr);

    // capture/saving_folder_actions.cpp: the saving folder chosen, restored and released

public:
    QUrl bookmarkFileURL;
    qint32 startCount = 0;

    // Launch: beep and ask for a folder when none was restored.
    void promptIfNoSavingFolder();
    // The missing-folder alert, a short pause, then the folder chooser.
    void missingFolderPrompt();

public slots:
    void checkSavingFolder(QObject *sender = nullptr);
    void setupDefaultSavingFolder(QObject *sender = nullptr);
    void releaseSavingFolder();

    // capture/recording_actions.cpp: the capture session, RECORD and STOP, the finished recording

public:
    CaptureSession *session = nullptr; // one per run, made by the first findAllDevices
    MovieFileOutput *movieFileOutput = nullptr;
    std::optional<CaptureDevice> videoCaptureDevice;
    std::optional<CaptureDevice> audioCaptureDevice;
    QString fileString; // the last recording started

    // Reports of a recording, on the main thread.
    void didStartRecording(const QString &path);
    void willFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure);
    void didFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure,
                            bool successfullyFinished);

public slots:
    void startRunningDevices(QObject *sender = nullptr);
    void activeDevices(QObject *sender = nullptr);
    void recordingAndStop(QObject *sender = nullptr);
    void stopCaptureSession();

signals:
    // A recording's finish report has been handled: kept, moved, opened or deleted.
    void recordingFinished(const QString &path);

private:
    void prepareCaptureSession();
    void attachPreview();
    bool waitForUnfinishedRecording();
    // The steps of STOP, also taken when a recording ends on its own.
    void leaveRecordingState();
    // Follows the system's devices as they go and come back.
    void watchSystemDevices();
    std::unique_ptr<RecordingState> m_recording;

    // chrome/drawer_actions.cpp: the drawers sliding out and back

public:
    // Whether each drawer is out (flipped when its slide starts).
    bool vcrDrawerOpen = false;
    bool teleDrawerOpen = false;

public slots:
    void toggleVCRdrawer(QObject *sender = nullptr);
    void toggleTELEdrawer(QObject *sender = nullptr);
    void windowDidResize();

private:
    void slideDrawer(DrawerWindow *drawer, const QRectF &from, const QRectF &to);

    // chrome/appearance_actions.cpp: light and dark, the status item's picture, button-title colouring

public:
    QColor TungstenColor; // both made at set-up
    QColor MercuryColor;
    bool dark = false;
    AppearanceState &appearanceState() const { return *m_appearance; }

public slots:
    void darkModeChanged();
    void statusItemAppearanceChanged();
    static void changeButtonsColor(QPushButton *button, const QColor &color);
    // A window's background, with text that stays readable on it.
    static void setWindowBackground(QWidget *window, const QColor &color);

private:
    void setStatusItemImage(const QString &name);
    std::unique_ptr<AppearanceState> m_appearance;

    // demo/demo_actions.cpp: the demo tour

public:
    // Ticks handled since the demo last started.
    qint32 demoCount = 0;
    // The running demo's timer is a child of the controller by this name;
    // the frame animations of the tour are children of their windows.
    static constexpr QLatin1String kDemoTimerName{"demoTimer"};
    static constexpr QLatin1String kDemoFrameAnimationName{"demoFrameAnimation"};
    // Whether a demo timer is running.
    bool demoRunning() const;

public slots:
    void enterDemoMode(QObject *sender = nullptr);
    // One demo tick; `timer` is the firing timer (none: the running demo's).
    void startDemoTimer(QTimer *timer = nullptr);

private:
    QList<QTimer *> demoTimers() const;
};
