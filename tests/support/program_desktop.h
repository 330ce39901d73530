// For suites that run the real program on a desktop of its own: what the
// X display shows of its windows, a settings store of a later run that asks
// nothing at launch, and the virtual camera and microphone it finds there.
#pragma once

#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <xcb/xcb.h>

// The client windows on the X display, found through the window tree, so
// it works whether or not the window manager keeps a client list.
class XDesktop
{
public:
    XDesktop();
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

// The store of a later run whose saving folder and devices are all there.
// Frames: the three windows' frames in the settings' order, VCR, document,
// teleprompter (x, y, width, height each).
void seedLaterRun(const QString &storePath, const QString &savingFolder, const QList<QRect> &frames);
