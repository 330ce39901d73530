/*
 * Runs a real program on an X display and checks what it leaves behind. XDesktop asks the X server
 * about windows and finds the program's by process id and title; ProgramOnDesktop builds the
 * environment and starts the program, and startTake looks at window pictures and clicks until a
 * recording runs. startDevices has to come before freshSettings, as it replaces the environment in
 * which freshSettings names the case's folder. The verify functions read the settings, the movie
 * and the journal once the program has ended.
 */
#include "support/program_desktop.h"

#include "capture/folder_bookmark.h"
#include "capture/movie_file_output.h"
#include "capture/take_journal.h"
#include "platform/preferences.h"
#include "support/movie_facts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QTest>

#include <csignal>

#include <xcb/xtest.h>

// An empty name becomes null, for which xcb reads DISPLAY. xcb_connect hands back an object even
// when it fails, so the error is asked for; the root then stays XCB_NONE, which is what
// isConnected reports. A connection lost later does not change that answer.
XDesktop::XDesktop(const QByteArray &display)
    : m_connection(xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr))
{
    if (xcb_connection_has_error(m_connection) == 0)
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

XDesktop::~XDesktop()
{
    xcb_disconnect(m_connection);
}

// Makes the atom when the server does not know it yet; XCB_ATOM_NONE when no reply comes. Nothing
// is cached, so each call is a round trip.
xcb_atom_t XDesktop::atom(const char *name)
{
    auto *reply =
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

QByteArray XDesktop::bytes(xcb_window_t window, const char *name, xcb_atom_t type)
{
    // The length counts four-byte units, so at most 4096 bytes come back and a longer value is
    // cut. A property that is absent or of another type has no value in the reply, and the result
    // is empty.
    auto *reply = xcb_get_property_reply(m_connection,
                                         xcb_get_property(m_connection, 0, window, atom(name), type, 0, 1024), nullptr);
    QByteArray value;
    if (reply && reply->format == 8)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), reply->value_len);
    free(reply);
    return value;
}

QList<quint32> XDesktop::numbers(xcb_window_t window, const char *name, xcb_atom_t type)
{
    auto *reply = xcb_get_property_reply(m_connection,
                                         xcb_get_property(m_connection, 0, window, atom(name), type, 0, 1024), nullptr);
    QList<quint32> values;
    // value_len counts values of the property's format, here four bytes each. The list copies them
    // before the reply that holds them is freed.
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        values = QList<quint32>(data, data + reply->value_len);
    }
    free(reply);
    return values;
}

// Clients are children of the root, or of a frame the window manager put
// around them, or (kwin) of a wrapper inside that frame; three levels find
// them all.
void XDesktop::collect(xcb_window_t parent, xcb_window_t frame, bool parentViewable, int depth, QList<Client> &into)
{
    auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = children[i];
        // A child of the root is its own holder; further down, the holder found at the top is
        // passed along, so a client in a wrapper in a frame gets the outermost window.
        const xcb_window_t holder = parent == m_root ? window : frame;
        auto *attributes =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = parentViewable && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        const QList<quint32> pid = numbers(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        // A window that names a process is taken as a client and not searched further, so windows
        // inside it stay out of the list. One without the property is only looked into, while
        // depth lasts.
        if (!pid.isEmpty()) {
            Client client;
            client.window = window;
            client.frame = holder;
            client.pid = pid.constFirst();
            client.title = QString::fromUtf8(bytes(window, "_NET_WM_NAME", atom("UTF8_STRING")));
            client.viewable = viewable;
            client.dialog =
                numbers(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM).contains(atom("_NET_WM_WINDOW_TYPE_DIALOG"));
            client.states = numbers(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
            client.managed = !numbers(window, "WM_STATE", atom("WM_STATE")).isEmpty();
            auto *geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
            if (geometry)
                client.size = QSize(geometry->width, geometry->height);
            free(geometry);
            into.append(client);
        } else if (depth > 0) {
            collect(window, holder, viewable, depth - 1, into);
        }
    }
    free(tree);
}

QList<XDesktop::Client> XDesktop::clients()
{
    QList<Client> result;
    if (isConnected())
        collect(m_root, m_root, true, 2, result);
    return result;
}

std::optional<XDesktop::Client> XDesktop::shownWindow(qint64 pid, const QString &title, bool dialog)
{
    // The tree is read anew on each call, and the first match wins. The result is a snapshot: its
    // size and states do not follow the window.
    for (const Client &client : clients()) {
        if (client.pid == pid && client.viewable && client.dialog == dialog && client.title.endsWith(title))
            return client;
    }
    return std::nullopt;
}

QStringList XDesktop::allThreeWindows()
{
    // Kept in alphabetical order, since startTake compares it with the sorted list of
    // shownWindows.
    return {QStringLiteral("Document Window"), QStringLiteral("Teleprompter"), QStringLiteral("VCR Window")};
}

QStringList XDesktop::shownWindows(qint64 pid)
{
    QStringList shown;
    for (const Client &client : clients()) {
        for (const QString &title : allThreeWindows()) {
            // Two windows with the same title put it in twice, so the list equals allThreeWindows
            // only while each window is there exactly once.
            if (client.pid == pid && client.viewable && client.title.contains(title))
                shown.append(title);
        }
    }
    shown.sort();
    return shown;
}

QRect XDesktop::describedFrame(const Client &client)
{
    // X counts y down from the top, the result counts up from the bottom. The extents are left,
    // right, top, bottom. On a screen 1080 high, a client of 800x600 with its content at (100,
    // 130) and extents 2, 2, 30, 2 has its outer top at 100, which gives x 98 and y 1080 - 100 -
    // 600 = 380. Without extents the content's own corner is used; without a reply the rectangle
    // stays null.
    auto *position = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, client.window, m_root, 0, 0), nullptr);
    auto *screen = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr);
    QRect frame;
    if (position && screen) {
        const QList<quint32> extents = numbers(client.window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        const int left = extents.size() == 4 ? int(extents.at(0)) : 0;
        const int top = extents.size() == 4 ? int(extents.at(2)) : 0;
        const int outerTop = position->dst_y - top;
        frame = QRect(position->dst_x - left, screen->height - outerTop - client.size.height(), client.size.width(),
                      client.size.height());
    }
    free(position);
    free(screen);
    return frame;
}

QString XDesktop::windowManager()
{
    // The root names a window of the window manager's, and that window carries the name. Empty
    // means that no manager has announced itself, which OwnXServer::start relies on while it waits
    // for one.
    const QList<quint32> check = numbers(m_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    return check.isEmpty() ? QString()
                           : QString::fromUtf8(bytes(check.constFirst(), "_NET_WM_NAME", atom("UTF8_STRING")));
}

QString XDesktop::activeTitle()
{
    const xcb_window_t active = activeWindow();
    return active == XCB_NONE ? QString() : QString::fromUtf8(bytes(active, "_NET_WM_NAME", atom("UTF8_STRING")));
}

xcb_window_t XDesktop::activeWindow()
{
    const QList<quint32> active = numbers(m_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return active.isEmpty() ? xcb_window_t(XCB_NONE) : active.constFirst();
}

xcb_window_t XDesktop::focusedFrame()
{
    auto *focus = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    xcb_window_t window = focus ? focus->focus : xcb_window_t(XCB_NONE);
    free(focus);
    // The focus may be on a window deep inside a client, so the walk goes up parent by parent to
    // the one right under the root. No focus, focus that follows the pointer, focus on the root
    // itself and a window gone meanwhile all end in XCB_NONE.
    while (window != XCB_NONE && window != m_root && window != XCB_INPUT_FOCUS_POINTER_ROOT) {
        auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_NONE);
        free(tree);
        if (parent == m_root)
            return window;
        window = parent;
    }
    return XCB_NONE;
}

QList<xcb_window_t> XDesktop::stacking()
{
    QList<xcb_window_t> order;
    if (auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        order = QList<xcb_window_t>(children, children + xcb_query_tree_children_length(tree));
        free(tree);
    }
    return order;
}

quint32 XDesktop::serverTime()
{
    // The time of a property change on a window of a connection of its
    // own, so that no event this one waits for is taken.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // Appending no bytes leaves the property's value as it is, yet the server still reports a
    // change, and that event carries its time.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    quint32 time = 0;
    // The wait blocks until an event comes and gives null only when the connection breaks; the
    // time is then 0.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const bool notify = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (notify)
            time = reinterpret_cast<const xcb_property_notify_event_t *>(event)->time;
        free(event);
        if (notify)
            break;
    }
    xcb_disconnect(connection);
    return time;
}

void XDesktop::close(xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // from a pager: the user asked
    // Sent to the root with the substructure masks, the message reaches the window manager, which
    // listens for them, and not the client. The flush is needed because no reply is waited for.
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
}

QImage XDesktop::grab(xcb_window_t window)
{
    auto *geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    if (!geometry)
        return {};
    const int width = geometry->width;
    const int height = geometry->height;
    const uint8_t depth = geometry->depth;
    free(geometry);
    // The server refuses the picture of a window that is not viewable or reaches past the screen.
    // The image is then null, which recordLight and showsRecording take as nothing seen, so that
    // startTake can simply try again.
    auto *reply = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(width), uint16_t(height), ~0u),
        nullptr);
    // A QImage made from a buffer only points into it, so copy() has to take the pixels before the
    // reply is freed.
    QImage image;
    // 24 and 32 bits deep, four bytes a pixel in the server's (little-endian) order.
    if (reply && (depth == 24 || depth == 32) && xcb_get_image_data_length(reply) >= width * height * 4)
        image = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32).copy();
    free(reply);
    return image;
}

bool XDesktop::click(xcb_window_t window, const QPoint &at)
{
    auto *position = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, int16_t(at.x()), int16_t(at.y())),
        nullptr);
    if (!position)
        return false;
    const int16_t x = position->dst_x;
    const int16_t y = position->dst_y;
    free(position);
    // The pointer comes to the point, then the button goes down and up.
    const xcb_void_cookie_t steps[] = {
        xcb_test_fake_input_checked(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, x, y, 0),
        xcb_test_fake_input_checked(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0),
        xcb_test_fake_input_checked(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0),
    };
    bool made = true;
    // Every step is checked even after one has failed, so that each error is fetched and freed.
    // The check waits for the server, so all steps are handled when click returns. True says that
    // the server took the input, not that the window reacted to it.
    for (const xcb_void_cookie_t step : steps) {
        xcb_generic_error_t *error = xcb_request_check(m_connection, step);
        made = made && !error;
        free(error);
    }
    return made;
}

QList<QByteArray> XDesktop::startupMessages()
{
    // The first call only begins to listen to the root, so one is needed before the launch whose
    // messages are wanted. Later calls return everything gathered since, not just what is new.
    if (!m_watchingRoot) {
        // The protocol's messages go to clients that watch the root's properties.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_watchingRoot = true;
    }
    const xcb_atom_t begin = atom("_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom("_NET_STARTUP_INFO");
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (message->format == 8 && (message->type == begin || message->type == more)) {
                // Pieces are gathered under the window their message names, so launches that
                // overlap do not mix. A begin message drops an unfinished text of the same window.
                QByteArray &text = m_startupPieces[message->window];
                if (message->type == begin)
                    text.clear();
                // A message carries 20 bytes, and a zero byte ends the text. A text of 45
                // characters comes as 20, 20 and 5; one of 40 needs a third piece that starts with
                // the zero byte, since two full ones do not tell that it is over.
                const QByteArray piece(reinterpret_cast<const char *>(message->data.data8), 20);
                const qsizetype end = piece.indexOf('\0');
                text += piece.left(end < 0 ? piece.size() : end);
                if (end >= 0)
                    m_startupMessages.append(m_startupPieces.take(message->window));
            }
        }
        free(event);
    }
    return m_startupMessages;
}

QProcessEnvironment programEnvironment(const VirtualDevices &devices)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    devices.addTo(environment);
    // Qt takes its platform from the first of these and may choose Wayland because of the others;
    // without them an inherited value cannot lead the program away from the X display.
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

void endProgram(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    // The program has ten seconds to do its work at exit. Once killed it does none of it, so
    // settings and takes stay as they were at that moment.
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(10000);
    }
}

void endProgram(std::unique_ptr<QProcess> &program)
{
    if (program)
        endProgram(*program);
    program.reset();
}

void seedLaterRun(const QString &storePath, const QString &savingFolder, const QList<QRect> &frames)
{
    Preferences seed(storePath);
    seed.setInteger(SettingKey::FirstTimeRunning, 1);
    seed.setInteger(SettingKey::FirstTime, 1);
    seed.setInteger(SettingKey::Tip, 1);
    seed.setInteger(SettingKey::Iphone, 1);
    seed.setFloat(SettingKey::Step, 50.0f);
    seed.setFloat(SettingKey::Smooth, 0.01f);
    seed.setFloat(SettingKey::Trans, 0.2f);
    // The order pairs with frames, so the first rectangle is the VCR window's. With fewer than
    // three, the remaining windows get no frame keys; rectangles past the third are ignored.
    const QList<FrameKeys> keys{kVcrFrameKeys, kDocFrameKeys, kTeleFrameKeys};
    for (qsizetype i = 0; i < keys.size() && i < frames.size(); ++i) {
        seed.setInteger(keys.at(i).x, frames.at(i).x());
        seed.setInteger(keys.at(i).y, frames.at(i).y());
        seed.setInteger(keys.at(i).w, frames.at(i).width());
        seed.setInteger(keys.at(i).h, frames.at(i).height());
    }
    seed.setData(SettingKey::Data, FolderBookmark::create(savingFolder));
    seed.setInteger(SettingKey::VideoNumber, 0);
    seed.setString(SettingKey::VideoName, QStringLiteral("Test Camera"));
    seed.setInteger(SettingKey::AudioNumber, 0);
    seed.setString(SettingKey::AudioName, QStringLiteral("Test Microphone"));
    seed.synchronize();
}

bool ProgramOnDesktop::hasDesktop() const
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && desktop.isConnected();
}

QString ProgramOnDesktop::startDevices()
{
    const QString trouble = m_devices.start(VirtualDevices::Scope::Programs);
    if (!trouble.isEmpty())
        return trouble;
    m_environment = programEnvironment(m_devices);
    return {};
}

bool ProgramOnDesktop::freshSettings()
{
    // A new folder deletes the previous case's with all in it, so a program that uses the old one
    // has to be ended first. storePath and recordings go through this pointer and need a
    // successful call here before them.
    m_settings = std::make_unique<QTemporaryDir>();
    if (!m_settings->isValid() || !QDir(m_settings->path()).mkpath(QStringLiteral("recordings")))
        return false;
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_settings->path());
    return true;
}

QString ProgramOnDesktop::storePath() const
{
    return m_settings->filePath(QStringLiteral("vellicue/vellicue-pro.conf"));
}

QString ProgramOnDesktop::recordings() const
{
    return m_settings->filePath(QStringLiteral("recordings"));
}

std::unique_ptr<QProcess> ProgramOnDesktop::start(const QStringList &arguments, const QProcessEnvironment &extra,
                                                  QProcess *outputReader) const
{
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment environment = m_environment;
    for (const QString &name : extra.keys())
        environment.insert(name, extra.value(name));
    program->setProcessEnvironment(environment);
    // A reader comes before errorFile: when one is given, nothing is written to that file.
    if (outputReader) {
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->setStandardOutputProcess(outputReader);
    } else if (!errorFile.isEmpty()) {
        program->setStandardErrorFile(errorFile, QIODevice::Append);
    } else {
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    // The process id of the returned QProcess is the program's own with or without a limit, which
    // matters because shownWindow compares it with _NET_WM_PID.
    if (addressSpaceLimit > 0) {
        // prlimit sets the limit on itself and becomes the program: same process.
        program->start(QStringLiteral("prlimit"),
                       QStringList{QStringLiteral("--as=%1").arg(addressSpaceLimit), QStringLiteral("--"), m_binary}
                           + arguments);
    } else {
        program->start(m_binary, arguments);
    }
    // The start is not waited for: a binary that cannot be run shows only when the caller waits or
    // asks for the error.
    return program;
}

namespace {

constexpr int kStartTimeout = 30000;

// The middle of the red light on the RECORD button: the only red the VCR
// window shows before a take (the test camera's picture is a white ball on
// black).
std::optional<QPoint> recordLight(const QImage &window)
{
    qint64 x = 0, y = 0, count = 0;
    for (int row = 0; row < window.height(); ++row) {
        for (int column = 0; column < window.width(); ++column) {
            const QColor pixel = window.pixelColor(column, row);
            if (pixel.red() > 180 && pixel.green() < 90 && pixel.blue() < 90) {
                x += column;
                y += row;
                ++count;
            }
        }
    }
    // Fewer than 20 red pixels are not taken for the light. Otherwise the mean of their positions
    // is its middle, which holds only while nothing else in the window is red.
    if (count < 20)
        return std::nullopt;
    return QPoint(int(x / count), int(y / count));
}

// The VCR window turns red while it records: its margin shows it.
bool showsRecording(const QImage &window)
{
    // The pixel is two in from the left edge and two above the lowest row: row 397 in a window 400
    // high. A null image has no pixels to ask for, so it is ruled out first.
    return !window.isNull() && window.pixelColor(2, window.height() - 3) == QColor(Qt::red);
}

} // namespace

QStringList moviesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.mov")}, QDir::Files);
}

void startTake(XDesktop &desktop, qint64 pid, const QString &recordings, QString *movie, QElapsedTimer *sinceRed)
{
    // A check that fails returns from this function only, not from the test that called it; *movie
    // and *sinceRed may then be unset, so the caller has to ask QTest whether the test failed
    // before it goes on.
    QTRY_COMPARE_WITH_TIMEOUT(desktop.shownWindows(pid), XDesktop::allThreeWindows(), kStartTimeout);
    std::optional<XDesktop::Client> vcr;
    QTRY_VERIFY_WITH_TIMEOUT((vcr = desktop.shownWindow(pid, QStringLiteral("VCR Window"), false)), kStartTimeout);
    std::optional<QPoint> light;
    QTRY_VERIFY_WITH_TIMEOUT((light = recordLight(desktop.grab(vcr->window))), kStartTimeout);
    const QDeadlineTimer deadline(kStartTimeout);
    QElapsedTimer sinceClick;
    while (!showsRecording(desktop.grab(vcr->window)) && !deadline.hasExpired()) {
        // The first pass clicks at once. After that a click is repeated only when three seconds
        // have brought no red, which leaves a started recording time to show before the same
        // button is hit again.
        if (!sinceClick.isValid() || sinceClick.elapsed() > 3000) {
            desktop.click(vcr->window, *light);
            sinceClick.start();
        }
        QTest::qWait(50);
    }
    QVERIFY(showsRecording(desktop.grab(vcr->window)));
    sinceRed->start();
    // Exactly one movie is expected, so the folder has to be empty before the take, as
    // freshSettings leaves it.
    QTRY_COMPARE_WITH_TIMEOUT(moviesIn(recordings).size(), 1, kStartTimeout);
    *movie = recordings + u'/' + moviesIn(recordings).constFirst();
    // Growth is measured from the size seen now, as the file may already hold its reserved header:
    // one first seen at 3 MiB has to pass 4 MiB.
    const qint64 atStart = QFileInfo(*movie).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(*movie).size() > atStart + 1024 * 1024, kStartTimeout);
}

OwnXServer::~OwnXServer()
{
    // The window manager goes first, while its display is still there. Either pointer is null when
    // start failed early or was not called.
    for (QProcess *process : {m_windowManager.get(), m_server.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
}

QString OwnXServer::start()
{
    if (!m_dir.isValid())
        return QStringLiteral("no folder for the X server");
    // Xvfb picks a free display and writes its number once it takes clients.
    m_server = std::make_unique<QProcess>();
    // The display number comes on standard output, so the server's messages have to stay out of
    // it.
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardErrorFile(m_dir.filePath(QStringLiteral("xvfb.log")));
    m_server->start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    if (!m_server->waitForStarted(5000))
        return QStringLiteral("Xvfb does not start");
    QByteArray number;
    const QDeadlineTimer deadline(10000);
    // The newline tells that the number is whole: a lone 9 may be the start of "99\n", which
    // becomes ":99". The loop also ends when Xvfb exits, so that a failed start does not take the
    // full ten seconds.
    while (!number.contains('\n') && !deadline.hasExpired() && m_server->state() == QProcess::Running) {
        m_server->waitForReadyRead(100);
        number += m_server->readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return QStringLiteral("Xvfb named no display");
    m_display = ':' + number.trimmed();

    // The window manager of the suite's own desktop: openbox says when it
    // manages the screen; another is taken to once it names itself on the
    // root window, as desktop-session.sh takes it.
    const bool openbox = !XDesktop().windowManager().contains(QLatin1String("xfwm4"), Qt::CaseInsensitive);
    const QString ready = m_dir.filePath(QStringLiteral("wm-ready"));
    m_windowManager = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    m_windowManager->setProcessEnvironment(environment);
    m_windowManager->setStandardOutputFile(m_dir.filePath(QStringLiteral("wm.log")));
    m_windowManager->setStandardErrorFile(m_dir.filePath(QStringLiteral("wm.log")), QIODevice::Append);
    if (openbox)
        m_windowManager->start(QStringLiteral("openbox"), {"--sm-disable", "--startup", "touch " + ready});
    else
        m_windowManager->start(QStringLiteral("xfwm4"), QStringList());
    if (!m_windowManager->waitForStarted(5000))
        return m_windowManager->program() + QStringLiteral(" does not start");
    XDesktop desktop(m_display);
    const auto managed = [&] { return openbox ? QFile::exists(ready) : !desktop.windowManager().isEmpty(); };
    const QDeadlineTimer managedBy(10000);
    while (!managed() && !managedBy.hasExpired())
        QTest::qWait(50);
    return managed() ? QString() : m_windowManager->program() + QStringLiteral(" does not manage the screen");
}

bool OwnXServer::end(int signalNumber)
{
    // Besides answering false for a server already gone, this keeps the process id from being 0,
    // with which kill would signal the suite's own process group.
    if (!m_server || m_server->state() != QProcess::Running)
        return false;
    return ::kill(pid_t(m_server->processId()), signalNumber) == 0 && m_server->waitForFinished(10000);
}

void verifySettingsSavedAtExit(const QString &storePath, int vcrWidth)
{
    QVERIFY(QFile::exists(storePath));
    const Preferences saved(storePath);
    // These are looked for by presence alone; only the VCR window's width is compared by value
    // below.
    for (const SettingKey key : {SettingKey::VerticalSpeed, SettingKey::Font0, SettingKey::Step, SettingKey::VcrX,
                                 SettingKey::VcrY, SettingKey::VcrW, SettingKey::VcrH, SettingKey::TeleW})
        QVERIFY2(saved.contains(key), qPrintable(settingName(key)));
    QCOMPARE(saved.integerForKey(SettingKey::VcrW), vcrWidth);
}

void verifyTakeFinishedAtExit(const QString &storePath, const QString &movie, double takeSeconds, double *seconds)
{
    QVERIFY(isPlayableMovie(movie));
    const MovieFacts facts = discover(movie);
    QCOMPARE(facts.video.size(), 1);
    QCOMPARE(facts.audio.size(), 1);
    // A take of 5 s passes from 4.5 s on; there is no upper limit.
    QVERIFY2(facts.seconds >= takeSeconds - 0.5,
             qPrintable(QStringLiteral("%1 s of a %2 s take").arg(facts.seconds).arg(takeSeconds)));
    // The journal has to name this movie and no other, by its absolute path, so a take left over
    // from an earlier run in the same settings folder fails the test.
    const TakeJournal journal(QFileInfo(storePath).dir().filePath(QStringLiteral("takes-in-progress")));
    QCOMPARE(journal.takes(), QStringList{QFileInfo(movie).absoluteFilePath()});
    if (seconds)
        *seconds = facts.seconds;
}
