// The real seams where they can be driven without a desktop: alerts answer
// 1000 + the button's position and show their picture above the buttons, the
// folder chooser takes a folder still to be made, the run-loop wait keeps
// timers running, a termination signal reaches the event loop, and quitting
// ends the event loop.
#include "platform/alerts.h"
#include "platform/desktop_services.h"
#include "platform/folder_chooser.h"
#include "platform/termination_signals.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

// Runs the application's event loop until it ends: its exit code, or 1 once
// the limit has passed.
int runApplication(int limitMs)
{
    // The timer lives on this stack frame, so it dies with the return and cannot end a later event
    // loop. Code 1 marks the limit, while callers expect 0 from a proper quit.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    limit.start(limitMs);
    return QCoreApplication::exec();
}

} // namespace

// The calls under test block in event loops of their own, so the tests queue a zero timer first
// and act from inside it, while the dialog is open. Results go into locals captured by reference
// and are compared after the call has returned. Qt Test runs the slots in the order they are
// declared, which the last test relies on.
class TestPlatformSeams : public QObject
{
    Q_OBJECT

private slots:
    void alertAnswersByButtonPosition_data()
    {
        // A negative "clicked" means Escape instead of a click; the expected answer is then that
        // of the last button, so three buttons give 1000 + 2.
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<int>("answer");

        QTest::newRow("first of two") << QStringList{"Reset", "Cancel"} << 0 << false << 1000;
        QTest::newRow("second of two") << QStringList{"Reset", "Cancel"} << 1 << false << 1001;
        QTest::newRow("third of three") << QStringList{"A", "B", "C"} << 2 << false << 1002;
        // An empty list still has to give a box with one button to click, at position 0.
        QTest::newRow("default button, box ticked") << QStringList{} << 0 << true << 1000;
        // Dismissed: the last button, which declines.
        QTest::newRow("Escape on three") << QStringList{"A", "B", "C"} << -1 << false << 1002;
        // The box is ticked and then dismissed: the tick has to be reported even when no button
        // was clicked.
        QTest::newRow("Escape on one") << QStringList{"Got it"} << -1 << true << 1000;
    }

    void alertAnswersByButtonPosition()
    {
        QFETCH(QStringList, buttons);
        QFETCH(int, clicked);
        QFETCH(bool, tick);
        QFETCH(int, answer);

        AlertRequest request;
        request.messageText = QStringLiteral("Lower Alpha Level Reminder");
        request.informativeText = QStringLiteral("informative");
        request.buttons = buttons;
        request.showsSuppressionButton = true;

        QString seenText;
        QStringList seenButtons;
        // Must be queued before runModal, which does not return until the box is answered.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenText = box->text();
            for (QAbstractButton *button : box->buttons())
                seenButtons.append(button->text());
            // The tick comes before the click or Escape, since either of them ends the box.
            if (tick)
                box->checkBox()->setChecked(true);
            if (clicked < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->buttons().at(clicked)->click();
        });
        MessageBoxAlerts alerts;
        const AlertResponse response = alerts.runModal(request);
        QCOMPARE(response.button, answer);
        QCOMPARE(response.suppressionChecked, tick);
        QCOMPARE(seenText, request.messageText);
        // With no buttons requested one is expected, so the count never falls below 1. The
        // explicit qsizetype is needed because the literal 1 is an int and std::max would not
        // deduce a common type.
        QCOMPARE(seenButtons.size(), std::max<qsizetype>(1, buttons.size()));
    }

    void accessorySitsAboveTheButtons_data()
    {
        QTest::addColumn<bool>("suppression");
        QTest::newRow("picture") << false;
        QTest::newRow("picture and suppression box") << true;
    }

    void accessorySitsAboveTheButtons()
    {
        QFETCH(bool, suppression);
        // The label stays the test's own: it is deleted after runModal, although it has to sit
        // inside the box for mapTo to work. A box that destroyed it along with its other children
        // would turn that into a double delete.
        auto *picture = new QLabel;
        picture->setPixmap(QPixmap(360, 200));
        AlertRequest request;
        request.messageText = QStringLiteral("Tips for 'Auto open at login'");
        request.informativeText = QStringLiteral("(see attached screenshot for details)");
        request.buttons = {QStringLiteral("Got it")};
        request.showsSuppressionButton = suppression;
        request.accessoryView = picture;

        QRect pictureRect, buttonsRect, textRect, boxRect;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            // The layout is settled once the window is on screen; rectangles read earlier could be
            // meaningless.
            QVERIFY(QTest::qWaitForWindowExposed(box));
            // Puts each widget into the box's coordinates, whatever its depth in the layout, so
            // the rectangles can be compared with each other and with the box's own.
            const auto inBox = [box](QWidget *w) { return QRect(w->mapTo(box, QPoint(0, 0)), w->size()); };
            pictureRect = inBox(picture);
            buttonsRect = inBox(box->findChild<QDialogButtonBox *>());
            // Qt's internal name for the label of the informative text. It exists only when that
            // text is set, so the request must carry one.
            textRect = inBox(box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")));
            boxRect = box->rect();
            box->buttons().first()->click();
        });
        MessageBoxAlerts().runModal(request);
        delete picture;

        QVERIFY(boxRect.contains(pictureRect));
        QCOMPARE(pictureRect.size(), QSize(360, 200));
        // QRect::bottom() is the last row inside the rectangle, so the strict comparison allows
        // touching but no shared row: with the picture's top at 100, the text may end at 99.
        QVERIFY(textRect.bottom() < pictureRect.top());
        QVERIFY(pictureRect.bottom() < buttonsRect.top());
    }

    void folderChooserTakesWhatCanBecomeAFolder_data()
    {
        // The typed name is joined to the temporary folder, so the chooser gets an absolute path.
        // "accepted" stands for both the button being enabled and a folder being returned.
        QTest::addColumn<QString>("typed"); // inside a fresh folder holding "existing/" and "file.txt"
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("refusal"); // part of the message when refused

        QTest::newRow("existing folder") << "existing" << true << QString();
        QTest::newRow("new folder") << "Takes" << true << QString();
        QTest::newRow("new folder, three levels down") << "New/Takes/Monday" << true << QString();
        QTest::newRow("new folder in an existing one") << "existing/Takes" << true << QString();
        QTest::newRow("existing file") << "file.txt" << false << "is a file, not a folder";
        QTest::newRow("below a file") << "file.txt/Takes" << false << "No folder can be made";
    }

    void folderChooserTakesWhatCanBecomeAFolder()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, refusal);

        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("existing")));
        QFile file(dir.filePath(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString path = dir.filePath(typed);

        bool confirmEnabled = false;
        QString message;
        QTimer::singleShot(0, this, [&] {
            auto *chooser = qobject_cast<FolderChooser *>(QApplication::activeModalWidget());
            QVERIFY(chooser);
            QCOMPARE(chooser->acceptButton()->text(), QStringLiteral("use it as saving folder"));
            // The name Qt gives the line edit in its own widget dialog; a native dialog would have
            // no such child.
            auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(path);
            // Read straight after setText, so the button has to follow the text at once, without a
            // turn of the event loop.
            confirmEnabled = chooser->acceptButton()->isEnabled();
            // A refusal is a message over the chooser, which stays open.
            QTimer::singleShot(0, this, [&] {
                // Queued before the attempt below, because a refusal's message blocks until it is
                // closed. When the folder is accepted there is no message box, the cast gives null
                // and the message stays empty.
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    message = box->text();
                    box->accept();
                }
            });
            // click() does nothing on a disabled button, so Return in the name field is what
            // provokes the refusal.
            if (confirmEnabled)
                chooser->acceptButton()->click();
            else
                QTest::keyClick(name, Qt::Key_Return);
            // After a refusal the chooser is still open and chooseFolder would go on waiting;
            // rejecting it makes the call return without a folder.
            if (chooser->isVisible())
                chooser->reject();
        });
        const std::optional<QString> chosen =
            QtFileDialogs().chooseFolder(nullptr, QStringLiteral("Please double click and slect folder"),
                                         QStringLiteral("use it as saving folder"), dir.path());

        QCOMPARE(confirmEnabled, accepted);
        QCOMPARE(bool(chosen), accepted);
        if (accepted) {
            // Both sides are cleaned so that a trailing or doubled separator makes no difference.
            QCOMPARE(QDir::cleanPath(chosen.value_or(QString())), QDir::cleanPath(path));
            QVERIFY(message.isEmpty());
        } else {
            QVERIFY2(message.contains(refusal), qPrintable(message));
        }
        // Making the folder is the caller's part.
        QCOMPARE(QFileInfo(path).isDir(), typed == QLatin1String("existing"));
    }

    // Qt's dialog shows the working folder unless told otherwise, and the
    // program may have been started from anywhere.
    void folderChooserOpensAtItsStartFolder()
    {
        // Two different folders, so that a chooser opening at the working folder cannot pass for
        // one opening at its start folder.
        QTemporaryDir start, workingFolder;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workingFolder.path()));

        QString shown;
        QTimer::singleShot(0, this, [&] {
            auto *chooser = qobject_cast<FolderChooser *>(QApplication::activeModalWidget());
            QVERIFY(chooser);
            shown = chooser->directory().absolutePath();
            chooser->reject();
        });
        const std::optional<QString> chosen =
            QtFileDialogs().chooseFolder(nullptr, QStringLiteral("Please double click and slect folder"),
                                         QStringLiteral("use it as saving folder"), start.path());
        // Restored before the checks: a failing check returns at once, and later tests would be
        // left in a temporary folder that is deleted.
        QDir::setCurrent(before);

        QVERIFY(!chosen);
        QCOMPARE(shown, QDir(start.path()).absolutePath());
    }

    void runLoopWaitServesTimers()
    {
        bool fired = false;
        // Due well within the 200 ms wait, but it can fire only if runFor processes events instead
        // of sleeping.
        QTimer::singleShot(20, this, [&] { fired = true; });
        QElapsedTimer clock;
        clock.start();
        EventLoopRunLoop().runFor(std::chrono::milliseconds(200));
        QVERIFY(fired);
        // Ten milliseconds of slack: Qt's coarse timers may be 5 percent off, which is 10 of 200.
        QVERIFY(clock.elapsed() >= 190);
    }

    void terminationSignalsArriveOnTheEventLoop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void terminationSignalsArriveOnTheEventLoop()
    {
        QFETCH(int, signalNumber);
        // Has to exist before the signal is raised, whose default action would end the test
        // process.
        TerminationSignals signalsToQt;
        QSignalSpy spy(&signalsToQt, &TerminationSignals::received);
        std::raise(signalNumber);
        // The spy's wait counts only what arrives during it, so a signal emitted directly inside
        // raise() would fail here; it has to come through the event loop.
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.first().first().toInt(), signalNumber);
    }

    // A quit ends whatever waits on an event loop of its own, at once: an
    // alert (even one without a button that declines, which would refuse to
    // close) is answered as dismissed, the folder chooser as cancelled, a
    // wait on the run loop is cut short; what opens after it answers at once,
    // and the main loop's end follows once.
    void quitEndsWhatWaits_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<int>("answer"); // alerts: the button; the chooser: 1 for a folder
        QTest::newRow("alert of three buttons") << "alert" << 1002;
        QTest::newRow("alert of one button") << "alert" << 1000;
        QTest::newRow("folder chooser") << "chooser" << 0;
        QTest::newRow("wait on the run loop") << "wait" << 0;
    }

    void quitEndsWhatWaits()
    {
        QFETCH(QString, waiting);
        QFETCH(int, answer);
        EventLoopTermination termination;
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        // The -1 values mean "never got there", which no real answer or elapsed time can be.
        int answered = -1;
        QElapsedTimer clock;
        qint64 quitAtMs = -1;
        qint64 endedAtMs = -1;
        qint64 laterWaitMs = -1;
        QTimer::singleShot(0, qApp, [&] {
            // Started before the blocking call, so it fires inside that call's own event loop, 100
            // ms in.
            QTimer::singleShot(100, qApp, [&] {
                // A wait on the run loop shows no window, so there is nothing modal to look for in
                // that row.
                QVERIFY(QApplication::activeModalWidget() || waiting == u"wait");
                quitAtMs = clock.elapsed();
                termination.quit();
            });
            clock.start();
            if (waiting == u"alert") {
                AlertRequest request;
                request.messageText = QStringLiteral("Need more functions?");
                // The expected answer also picks the buttons: 1000 gives the single one, 1002 the
                // three of which the last declines.
                request.buttons = answer == 1000 ? QStringList{"Got it"} : QStringList{"A", "B", "cancel"};
                answered = MessageBoxAlerts().runModal(request).button;
            } else if (waiting == u"chooser") {
                answered = QtFileDialogs().chooseFolder(nullptr, QStringLiteral("Folder"), QStringLiteral("Use"),
                                                        QDir::homePath())
                               ? 1
                               : 0;
            } else {
                // Longer than the 20 s limit of runApplication, so a wait that is not cut short
                // ends in exit code 1 and not in a slow pass.
                EventLoopRunLoop().runFor(std::chrono::seconds(30));
                answered = 0;
            }
            endedAtMs = clock.elapsed();
            QVERIFY(termination.quitting());
            // Nothing waits once the quit is under way.
            QElapsedTimer later;
            later.start();
            EventLoopRunLoop().runFor(std::chrono::seconds(30));
            laterWaitMs = later.elapsed();
        });
        QCOMPARE(runApplication(20000), 0);
        QCOMPARE(aboutToQuit.count(), 1);
        QCOMPARE(answered, answer);
        QVERIFY(quitAtMs >= 0);
        // Measured from the quit and not from the opening, so the 100 ms before it do not count.
        QVERIFY2(endedAtMs - quitAtMs < 500, qPrintable(QStringLiteral("%1 ms").arg(endedAtMs - quitAtMs)));
        QVERIFY2(laterWaitMs < 100, qPrintable(QString::number(laterWaitMs)));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Last: the application's event loop has ended after it.
    void quittingEndsTheEventLoop()
    {
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        // The second quit must add nothing, hence the single aboutToQuit below. The object is gone
        // when the lambda returns, and the loop must still end with 0.
        QTimer::singleShot(0, qApp, [] {
            EventLoopTermination termination;
            termination.quit();
            termination.quit();
        });
        QCOMPARE(runApplication(5000), 0);
        QCOMPARE(aboutToQuit.count(), 1);
    }
};

// Creates the QApplication that the widgets and qApp need, then runs the slots.
QTEST_MAIN(TestPlatformSeams)
#include "test_platform_seams.moc"
