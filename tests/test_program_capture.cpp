// The real program's capture on a desktop of its own (desktop-session.sh)
// with the virtual camera and microphone, found by its own device monitor:
// the camera unplugged and plugged in again (its provider stopped and
// started, a new PipeWire node), while idle or in the middle of a take,
// brings the picture back within three seconds of its return, and RECORD
// then records from it. The test sees what the user sees: the VCR window's
// pixels, clicks on RECORD, the movies in the saving folder.
#include "platform/preferences.h"
#include "support/movie_facts.h"
#include "support/program_desktop.h"
#include "support/virtual_devices.h"
#include "ui_VCRWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kStartTimeout = 30000;
constexpr int kLossTimeout = 15000;
// How soon the picture is back once the camera is.
constexpr int kReturnMs = 3000;

// Where the preview and RECORD are in the program's VCR window of that
// size: its own interface file laid out here, with a menu bar as the
// program's, never shown on screen.
struct VcrLayout {
    QRect preview;
    QPoint record; // inside the button whichever title it has: left of its right edge
};

VcrLayout vcrLayout(const QSize &window)
{
    static QHash<QSize, VcrLayout> known;
    if (const auto found = known.constFind(window); found != known.constEnd())
        return *found;
    QMainWindow shadow;
    Ui::VCRWindow ui;
    ui.setupUi(&shadow);
    shadow.menuBar()->addMenu(QStringLiteral("Vellicue Pro"));
    shadow.setAttribute(Qt::WA_DontShowOnScreen);
    shadow.resize(window);
    shadow.show();
    const QRect button(ui.recordButton->mapTo(&shadow, QPoint(0, 0)), ui.recordButton->size());
    const VcrLayout layout{QRect(ui.preView->mapTo(&shadow, QPoint(0, 0)), ui.preView->size()),
                           QPoint(button.right() - 20, button.center().y())};
    known.insert(window, layout);
    return layout;
}

// A RECORDing window is red.
bool showsRecording(const QImage &window)
{
    const QColor corner = window.isNull() ? QColor() : window.pixelColor(2, window.height() - 2);
    return corner.red() > 200 && corner.green() < 60 && corner.blue() < 60;
}

} // namespace

class TestProgramCapture : public QObject
{
    Q_OBJECT

    VirtualDevices m_devices;
    QProcessEnvironment m_environment;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QProcess> m_program;
    XDesktop m_desktop;
    XDesktop::Client m_vcr;

    QString recordings() const { return m_config->filePath(QStringLiteral("recordings")); }

    QStringList movies() const
    {
        return QDir(recordings()).entryList({QStringLiteral("*.mov")}, QDir::Files, QDir::Name);
    }

    // The VCR window as it is now: the window manager may still be giving
    // it its size.
    QImage vcrWindow() { return m_desktop.grab(m_vcr.window); }
    QImage preview()
    {
        const QImage window = vcrWindow();
        return window.isNull() ? window : window.copy(vcrLayout(window.size()).preview);
    }
    bool clickRecord() { return m_desktop.click(m_vcr.window, vcrLayout(vcrWindow().size()).record); }

    // How long the preview took to change, looked at every tenth of a
    // second for at most that long; none when it never did. A camera's
    // picture changes with each frame, a notice never.
    std::optional<qint64> previewChangesWithin(int milliseconds)
    {
        QElapsedTimer looked;
        looked.start();
        QImage last = preview();
        while (looked.elapsed() < milliseconds) {
            QTest::qWait(100);
            const QImage now = preview();
            if (!now.isNull() && now != last)
                return looked.elapsed();
            last = now;
        }
        return std::nullopt;
    }
    bool pictureMoves() { return previewChangesWithin(1000).has_value(); }
    bool pictureStill() { return !previewChangesWithin(1000); }

    // The program's alert, when one shows.
    std::optional<XDesktop::Client> alert()
    {
        for (const XDesktop::Client &client : m_desktop.clients()) {
            if (client.pid == m_program->processId() && client.dialog && client.viewable)
                return client;
        }
        return std::nullopt;
    }

    // RECORD, until the movie it writes plays for a second and a half.
    void record(QString *movie)
    {
        const QStringList before = movies();
        QVERIFY(clickRecord());
        QTRY_VERIFY_WITH_TIMEOUT(showsRecording(vcrWindow()), kStartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(movies().size() > before.size(), kStartTimeout);
        for (const QString &name : movies()) {
            if (!before.contains(name))
                *movie = QDir(recordings()).filePath(name);
        }
        QTRY_VERIFY_WITH_TIMEOUT(discover(*movie).seconds >= 1.5, kStartTimeout);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !m_desktop.isConnected())
            QSKIP("needs an X desktop: run through tests/support/desktop-session.sh");
        const QString trouble = m_devices.start(VirtualDevices::Scope::Programs);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        m_environment = programEnvironment(m_devices);
    }

    // A later run with its saving folder and the two virtual devices: the
    // camera starts at launch. Finished movies stay in the folder unopened.
    void init()
    {
        QVERIFY(m_devices.startCamera());
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        QVERIFY(QDir(m_config->path()).mkpath(QStringLiteral("recordings")));
        const QString store = m_config->filePath(QStringLiteral("vellicue/vellicue-pro.conf"));
        seedLaterRun(store, recordings(), {{100, 420, 426, 364}, {700, 205, 800, 306}, {100, 130, 1230, 70}});
        Preferences seeded(store);
        seeded.setInteger(SettingKey::OpenImmediately, 0);
        seeded.synchronize();
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());

        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(m_environment);
        m_program->setProcessChannelMode(QProcess::ForwardedChannels);
        m_program->start(QStringLiteral(VELLICUE_BINARY), {});
        QVERIFY(m_program->waitForStarted());
        const qint64 pid = m_program->processId();
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.shownWindows(pid), XDesktop::allThreeWindows(), kStartTimeout);
        m_vcr = {};
        for (const XDesktop::Client &client : m_desktop.clients()) {
            if (client.pid == pid && client.viewable && client.title.contains(QLatin1String("VCR Window")))
                m_vcr = client;
        }
        QVERIFY(m_vcr.window != XCB_NONE);

        QTRY_VERIFY_WITH_TIMEOUT(pictureMoves(), kStartTimeout);
    }

    void cleanup() { endProgram(m_program); }

    void cameraUnpluggedAndBack_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::newRow("idle") << false;
        QTest::newRow("in the middle of a take") << true;
    }

    void cameraUnpluggedAndBack()
    {
        QFETCH(bool, recording);
        QString ended;
        if (recording) {
            record(&ended);
            if (QTest::currentTestFailed())
                return;
        }

        QVERIFY(m_devices.stopCamera());
        if (recording) {
            // The take ends by itself, keeps what it had, and the program
            // says so in an alert, which the user closes.
            QTRY_VERIFY_WITH_TIMEOUT(alert(), kLossTimeout);
            m_desktop.close(alert()->window);
            QTRY_VERIFY_WITH_TIMEOUT(!alert(), kLossTimeout);
            QVERIFY(!showsRecording(vcrWindow()));
            const MovieFacts kept = discover(ended);
            QCOMPARE(kept.video, QStringList{"video/x-h264"});
            QVERIFY2(kept.seconds >= 1.5, qPrintable(QStringLiteral("%1 s kept").arg(kept.seconds)));
        }
        // The program found the camera gone: its picture no longer moves.
        QTRY_VERIFY_WITH_TIMEOUT(pictureStill(), kLossTimeout);

        QVERIFY(m_devices.startCamera());
        const std::optional<qint64> back = previewChangesWithin(kReturnMs);
        QVERIFY2(back, "no picture three seconds after the camera came back");
        qInfo("the picture came back %lld ms after the camera", *back);

        // RECORD, a moment, STOP: a movie of the camera that came back.
        QString movie;
        record(&movie);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(clickRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!showsRecording(vcrWindow()), kStartTimeout);
        MovieFacts facts;
        QTRY_VERIFY_WITH_TIMEOUT((facts = discover(movie)).discovered, kStartTimeout);
        QCOMPARE(facts.container, QString("video/quicktime"));
        QCOMPARE(facts.video, QStringList{"video/x-h264"});
        QCOMPARE(facts.audio, QStringList{"audio/mpeg,mpegversion=4"});
        QCOMPARE(facts.videoSize, QSize(640, 480));
        QVERIFY2(facts.seconds >= 1.5, qPrintable(QStringLiteral("%1 s recorded").arg(facts.seconds)));
        QVERIFY(!alert());
    }
};

QTEST_MAIN(TestProgramCapture)
#include "test_program_capture.moc"
