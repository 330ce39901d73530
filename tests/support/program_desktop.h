// For suites that run the real program on a desktop of its own: what the
// X display shows of its windows, a settings store of a later run that asks
// nothing at launch, and the virtual camera and microphone it finds there.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/virtual_devices.h"

#include <memory>
#include <optional>
#include <xcb/xcb.h>

// The client windows on the X display, found through the window tree, so
// it works whether or not the window manager keeps a client list.
class XDesktop
{
public:
    // display: as DISPLAY names one; empty: DISPLAY's.
    explicit XDesktop(const QByteArray &display = {});
    ~XDesktop();

    bool isConnected() const { return m_root != XCB_NONE; }

    struct Client {
        xcb_window_t window = XCB_NONE;
        quint32 pid = 0;
        QString title;
        bool viewable = false; // mapped, and so is every window around it
        bool dialog = false;
        bool managed = false;     // the window manager manages it (WM_STATE), unlike windows of its own
        QList<xcb_atom_t> states; // _NET_WM_STATE
        QSize size;
        xcb_window_t frame = XCB_NONE; // the child of the root that holds it: itself or the window manager's frame
    };
    QList<Client> clients();
    // The program's client whose title ends so, once it is on screen.
    std::optional<Client> shownWindow(qint64 pid, const QString &title, bool dialog);

    // Which of the program's three windows are on screen, sorted by title.
    QStringList shownWindows(qint64 pid);
    static QStringList allThreeWindows();
    // The client's frame as the program's frameOf reads its own: the outer
    // top-left corner (inside the window manager's _NET_FRAME_EXTENTS), the
    // content size, with the origin at the screen's bottom-left corner.
    QRect describedFrame(const Client &client);
    // The window manager's name (_NET_SUPPORTING_WM_CHECK).
    QString windowManager();

    QString activeTitle();
    xcb_window_t activeWindow();
    // The child of the root that holds the window with the keyboard focus.
    xcb_window_t focusedFrame();
    // The children of the root from the bottom up; a client stands where its frame does.
    QList<xcb_window_t> stacking();
    // The X server's time now, as a launcher stamps a launch the user asked for.
    quint32 serverTime();
    // What a title bar's close button does: the window manager asks the
    // client to close the window.
    void close(xcb_window_t window);
    // What the window shows, as the X server has it (null when it cannot
    // say): only what no other window covers is the window's own.
    QImage grab(xcb_window_t window);
    // A click of the left button at a point of the window, made as the
    // pointer makes it (through the XTEST extension); false when the server
    // refused it.
    bool click(xcb_window_t window, const QPoint &at);
    xcb_atom_t atom(const char *name);
    // Launch feedback messages (_NET_STARTUP_INFO) sent to the root window
    // since the first call, each whole.
    QList<QByteArray> startupMessages();

private:
    QByteArray bytes(xcb_window_t window, const char *name, xcb_atom_t type);
    QList<quint32> numbers(xcb_window_t window, const char *name, xcb_atom_t type);
    void collect(xcb_window_t parent, xcb_window_t frame, bool parentViewable, int depth, QList<Client> &into);

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
    bool m_watchingRoot = false;
    QList<QByteArray> m_startupMessages;
    QHash<xcb_window_t, QByteArray> m_startupPieces;
};

// The program run by a suite on its desktop, with the virtual camera and
// microphone and a settings folder of each case's own.
class ProgramOnDesktop
{
public:
    explicit ProgramOnDesktop(QString binary)
        : m_binary(std::move(binary))
    { }

    // Whether the suite runs on an X desktop of its own (desktop-session.sh).
    bool hasDesktop() const;
    // For initTestCase: empty, or why the devices did not start. The
    // environment is then the desktop's display, bus and runtime folder and
    // the devices' PipeWire, with no platform the suite chose for itself.
    QString startDevices();
    // For init: a settings folder for the case, with an empty "recordings"
    // folder in it; false when none can be made.
    bool freshSettings();
    QString storePath() const;
    QString recordings() const;
    const QProcessEnvironment &environment() const { return m_environment; }

    // The program started with the arguments, the extra variables on top.
    // Its standard error goes where the suite's does, or to errorFile when
    // one is named; given a reader (not started yet), both its output and
    // its errors go into the reader's input, as into a pipeline started
    // from a terminal (`| tee`).
    std::unique_ptr<QProcess> start(const QStringList &arguments = {}, const QProcessEnvironment &extra = {},
                                    QProcess *outputReader = nullptr) const;
    // The program run by `wrapper`, a command that runs what follows it
    // (prlimit, setpriv); its standard error kept for the suite to read.
    std::unique_ptr<QProcess> startWrapped(const QStringList &wrapper, const QStringList &arguments = {}) const;
    const QString &binary() const { return m_binary; }

    XDesktop desktop;
    // Bytes of address space each program started from now on may map
    // (prlimit --as): one that grows without bound fails instead of taking
    // the machine down. 0: no limit.
    qint64 addressSpaceLimit = 0;
    // Where the programs' standard error goes, appended, when no reader
    // takes it; empty: the suite's own.
    QString errorFile;

private:
    QString m_binary;
    VirtualDevices m_devices;
    QProcessEnvironment m_environment;
    std::unique_ptr<QTemporaryDir> m_settings;
};

// The middle of the red light on the RECORD button: the only red the VCR
// window shows before a take (the test camera's picture is a white ball on
// black).
std::optional<QPoint> recordLight(const QImage &window);
// The VCR window turns red while it records: its margin shows it.
bool showsRecording(const QImage &window);

// What a program the suite starts on this desktop runs in: the desktop's
// display, bus and runtime folder, the virtual devices' PipeWire, and no
// platform of the suite's choosing.
QProcessEnvironment programEnvironment(const VirtualDevices &devices);
// Ends a program the suite started, if it still runs: asked, then killed.
void endProgram(QProcess &program);
// The same for a case's cleanup, which then lets the program go.
void endProgram(std::unique_ptr<QProcess> &program);

// An X server (Xvfb) of a suite's own, for a program whose X server the
// suite ends: the display the suite itself runs on lives on. Its window
// manager is the one of the suite's desktop (openbox, or xfwm4).
class OwnXServer
{
public:
    OwnXServer() = default;
    ~OwnXServer();
    OwnXServer(const OwnXServer &) = delete;
    OwnXServer &operator=(const OwnXServer &) = delete;

    // Empty, or why it did not start.
    QString start();
    // As DISPLAY names it, ":N".
    QByteArray display() const { return m_display; }
    // The server ends: SIGTERM as at a shutdown, SIGKILL as in a crash.
    bool end(int signalNumber);

private:
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    QTemporaryDir m_dir;
    QByteArray m_display;
};

// RECORD clicked in the program's VCR window until the window turns red
// (before the camera runs a click only beeps; *sinceRed starts then), and
// waited on until pictures and sound reach the take's movie in recordings,
// past the room its header keeps from the start. Fails the test where it
// cannot; *movie: the movie's path.
void startTake(XDesktop &desktop, qint64 pid, const QString &recordings, QString *movie, QElapsedTimer *sinceRed);
QStringList moviesIn(const QString &folder);

// What every way the program ends saves: the settings only the save at its
// exit writes, the windows' frames among them (the VCR window vcrWidth
// wide, as seedLaterRun had it). Fails the test where one is missing.
void verifySettingsSavedAtExit(const QString &storePath, int vcrWidth);
// A take the program finished on its way out: it plays, with picture and
// sound, as long as the take ran (takeSeconds, less half a second of what
// starting it took), and waits in the journal beside the settings for the
// next launch to give back its header room. *seconds: how long it plays.
void verifyTakeFinishedAtExit(const QString &storePath, const QString &movie, double takeSeconds,
                              double *seconds = nullptr);

// The store of a later run whose saving folder and devices are all there.
// Frames: the three windows' frames in the settings' order, VCR, document,
// teleprompter (x, y, width, height each).
void seedLaterRun(const QString &storePath, const QString &savingFolder, const QList<QRect> &frames);

// The start of a suite of the launched program: skipped without an X
// desktop, failed when the virtual devices do not start.
#define START_PROGRAM_SUITE(program)                                                                                   \
    do {                                                                                                               \
        if (!(program).hasDesktop())                                                                                   \
            QSKIP("needs an X desktop: run through tests/support/desktop-session.sh");                                 \
        const QString trouble = (program).startDevices();                                                              \
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));                                                              \
    } while (false)
