// Where the window manager has its say: alerts stand over their window, the
// tips window fits the screen, and the taskbar box matches the windows'
// taskbar state. Runs under tests/support/desktop-session.sh.
#include "app/app_delegate.h"
#include "panel/ambrel_qx_panel.h"
#include "platform/platform.h"
#include "support/controller_fixture.h"
#include "support/x11_probe.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

using x11::hasNetWmState;

// Answers every alert that comes up with its last button, and cancels every
// file dialog, once the window manager has placed it, noting where each one
// stood.
class AlertWatcher : public QObject
{
public:
    // Modal alerts hold up the code that raised them, so the test cannot answer them itself. The
    // timer keeps firing in the alert's own event loop, which is why a watcher must exist before
    // anything modal comes up.
    AlertWatcher()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &AlertWatcher::answer);
        m_timer.start();
    }

    QList<QPair<QString, QRect>> placed; // message and on-screen geometry

private:
    // Runs on each tick and handles at most one window. One that is not yet exposed is left for a
    // later tick, because its position would not be final. Modal widgets of other kinds are not
    // touched.
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->windowHandle() || !modal->windowHandle()->isExposed())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            // The geometry is noted before the click, since the click closes the box.
            placed.append({box->text(), box->geometry()});
            box->buttons().constLast()->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            placed.append({dialog->windowTitle(), dialog->geometry()});
            dialog->reject();
        }
    }

    QTimer m_timer;
};

// The real alerts and window hints; the other seams are test doubles.
Platform realAlertsAndHints()
{
    Platform desktop;
    desktop.alerts = std::make_unique<MessageBoxAlerts>();
    desktop.windowHints = std::make_unique<X11WindowHints>();
    return desktop;
}

// Saved settings in INI form. The VCR window's centre lies at x = 1300 + 500 / 2 = 1550, far from
// the middle of a 1920-wide screen. The text ends with a newline so that a test can append keys to
// the [General] group.
const QByteArray kLaterRun = "[General]\nfirstTimeRunning=1\nfirstTime=1\niTip=1\niIphone=1\n"
                             "iVCR-x=1300\niVCR-y=200\niVCR-w=500\niVCR-h=400\n"
                             "iDoc-x=60\niDoc-y=600\niDoc-w=700\niDoc-h=300\n"
                             "iTele-x=60\niTele-y=60\niTele-w=900\niTele-h=70\n";

QPoint screenCentre()
{
    return QGuiApplication::primaryScreen()->geometry().center();
}

} // namespace

class TestManagedWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Skipping in initTestCase() skips every test in the class, as none of them means anything
        // without a window manager.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server with a window manager (run under tests/support/desktop-session.sh)");
    }

    void alertsStandOverTheirWindow_data()
    {
        QTest::addColumn<QString>("named"); // the window the request names, if any
        QTest::addColumn<bool>("homeShown");
        QTest::addColumn<QString>("over"); // "home", "other", or "screen"
        // The rows spell out the order of choice: the window the request names, then the home
        // window, then another shown window, and last the screen. A window that is hidden is
        // passed over.
        QTest::newRow("home window") << QString() << true << "home";
        QTest::newRow("named window") << "other" << true << "other";
        QTest::newRow("home window hidden: another of ours") << QString() << false << "other";
        QTest::newRow("named window hidden: the home window") << "hidden" << true << "home";
        QTest::newRow("no window shown: middle of the screen") << QString() << false << "screen";
    }

    void alertsStandOverTheirWindow()
    {
        QFETCH(QString, named);
        QFETCH(bool, homeShown);
        QFETCH(QString, over);

        // Top left and bottom right, both well away from the screen's middle.
        QMainWindow home, other, hidden;
        // The centres are about 320,260 and 1560,800, so an alert placed over one window cannot be
        // mistaken for one over the other.
        home.setGeometry(60, 60, 520, 400);
        other.setGeometry(1300, 600, 520, 400);
        if (homeShown)
            home.show();
        // The other window is shown only in rows that expect the alert there. The one called
        // hidden is never shown.
        if (over == "other")
            other.show();
        for (QWidget *w : {&home, &other})
            if (w->isVisible())
                QVERIFY(QTest::qWaitForWindowExposed(w));

        MessageBoxAlerts alerts;
        alerts.setHomeWindow(&home);
        AlertRequest request;
        request.messageText = QStringLiteral("Saving Folder Confirmation");
        request.informativeText = QStringLiteral("All your recorded videos will be saved to this folder:\n/tmp");
        request.buttons = {QStringLiteral("Ok"), QStringLiteral("Cancel")};
        // Null means the request names no window, which leaves the choice to MessageBoxAlerts.
        request.window = named == "other" ? &other : named == "hidden" ? &hidden : nullptr;

        // Has to come before runModal(), which does not return until the watcher has clicked a
        // button.
        AlertWatcher watcher;
        alerts.runModal(request);
        QCOMPARE(watcher.placed.size(), 1);
        const QPoint centre = watcher.placed.first().second.center();
        if (over == "screen") {
            // Leaves some play for the window manager's placement and frame: an offset of 30
            // across and 40 down adds up to 70 and passes.
            QVERIFY((centre - screenCentre()).manhattanLength() < 80);
        } else {
            const QRect window = (over == "home" ? home : other).frameGeometry();
            // Only the alert's centre has to lie within the window's frame. The alert itself may
            // stick out over the edge.
            QVERIFY2(window.contains(centre),
                     qPrintable(QStringLiteral("alert centred at %1,%2").arg(centre.x()).arg(centre.y())));
        }
    }

    void launchAlertsStandOverTheVcrWindow()
    {
        Platform desktop = realAlertsAndHints();
        // The folder chooser has to be a real dialog too, or the watcher would have nothing to
        // cancel and would count two windows instead of three.
        desktop.dialogs = std::make_unique<QtFileDialogs>();
        ControllerFixture f(kLaterRun, {}, std::move(desktop));
        AppDelegate &c = *f.controller;
        // Empty device lists are what bring up the hardware alert, so they must be set before the
        // launch below.
        f.test.devices->lists = [] { return DeviceLists{}; };
        AlertWatcher watcher;
        // No saving folder, no devices: the missing-folder alert, the folder
        // chooser, the hardware alert.
        c.applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitForWindowExposed(c.VCRWindow));
        QCOMPARE(watcher.placed.size(), 3);
        const QRect vcr = c.VCRWindow->frameGeometry();
        QVERIFY((vcr.center() - screenCentre()).manhattanLength() > 300); // else the test proves nothing
        for (const auto &[message, geometry] : watcher.placed)
            QVERIFY2(vcr.contains(geometry.center()), qPrintable(message));
    }

    void tipsWindowFitsTheScreen()
    {
        // The only change from a later run is iTip, and with 0 the tips window comes up without
        // the test asking for it.
        ControllerFixture f(QByteArray(kLaterRun).replace("iTip=1", "iTip=0"), {}, realAlertsAndHints());
        ambrelQXpanel &p = *f.controller->panel;
        QVERIFY(QTest::qWaitForWindowExposed(p.tipWindow));
        // Whole on the screen, with the whole welcome text and no need to scroll.
        QTRY_VERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(p.tipWindow->frameGeometry()));
        auto *scroll = p.tipWindow->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // A maximum of 0 means the content fits the viewport. It is retried because the layout may
        // still be settling after the window is exposed.
        QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
        // The lower edge of the text, translated into the viewport's coordinates so that it can be
        // compared with the viewport's height.
        const int bottom = p.tipText->mapTo(scroll->viewport(), QPoint(0, p.tipText->height())).y();
        QVERIFY(bottom <= scroll->viewport()->height());
        // A label squeezed below the height its wrapped text needs would cut off lines and still
        // pass the scroll checks, so its height is checked against heightForWidth().
        QVERIFY(p.tipText->height() >= p.tipText->heightForWidth(p.tipText->width()));
    }

    void taskbarBoxFollowsTheWindows()
    {
        // With iDock=0 the box starts checked and the windows are listed in the taskbar, so the
        // stored number runs opposite to the tick.
        ControllerFixture f(kLaterRun + "iDock=0\n", {}, realAlertsAndHints());
        AppDelegate &c = *f.controller;
        c.reOpenAllClosedWindow();
        QVERIFY(QTest::qWaitForWindowExposed(c.VCRWindow));
        QCheckBox *box = c.panel->dockButton;

        QVERIFY(box->isChecked());
        QVERIFY(!hasNetWmState(c.VCRWindow, "_NET_WM_STATE_SKIP_TASKBAR"));
        // Unticking must set the skip-taskbar state on both the VCR and the text window. The state
        // changes through the window manager, some time after the click, so it is polled.
        box->click();
        QTRY_VERIFY(hasNetWmState(c.VCRWindow, "_NET_WM_STATE_SKIP_TASKBAR"));
        QTRY_VERIFY(hasNetWmState(c.textWindow, "_NET_WM_STATE_SKIP_TASKBAR"));
        // Ticking again has to clear the state on a window that is already shown, not just on the
        // next launch.
        box->click();
        QTRY_VERIFY(!hasNetWmState(c.VCRWindow, "_NET_WM_STATE_SKIP_TASKBAR"));
        QVERIFY(box->isChecked());
    }
};

QTEST_MAIN(TestManagedWindows)
#include "test_managed_windows.moc"
