// The real seams where they can be driven without a desktop: alerts answer
// 1000 + the button's position, the run-loop wait keeps timers running, and
// a termination signal reaches the event loop.
#include "platform/alerts.h"
#include "platform/desktop_services.h"
#include "platform/termination_signals.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

class TestPlatformSeams : public QObject
{
    Q_OBJECT

private slots:
    void alertAnswersByButtonPosition_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<int>("answer");

        QTest::newRow("first of two") << QStringList{"Reset", "Cancel"} << 0 << false << 1000;
        QTest::newRow("second of two") << QStringList{"Reset", "Cancel"} << 1 << false << 1001;
        QTest::newRow("third of three") << QStringList{"A", "B", "C"} << 2 << false << 1002;
        QTest::newRow("default button, box ticked") << QStringList{} << 0 << true << 1000;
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
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenText = box->text();
            for (QAbstractButton *button : box->buttons())
                seenButtons.append(button->text());
            if (tick)
                box->checkBox()->setChecked(true);
            box->buttons().at(clicked)->click();
        });
        MessageBoxAlerts alerts;
        const AlertResponse response = alerts.runModal(request);
        QCOMPARE(response.button, answer);
        QCOMPARE(response.suppressionChecked, tick);
        QCOMPARE(seenText, request.messageText);
        QCOMPARE(seenButtons.size(), std::max<qsizetype>(1, buttons.size()));
    }

    void runLoopWaitServesTimers()
    {
        bool fired = false;
        QTimer::singleShot(20, this, [&] { fired = true; });
        QElapsedTimer clock;
        clock.start();
        EventLoopRunLoop().runFor(std::chrono::milliseconds(200));
        QVERIFY(fired);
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
        TerminationSignals signalsToQt;
        QSignalSpy spy(&signalsToQt, &TerminationSignals::received);
        std::raise(signalNumber);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.first().first().toInt(), signalNumber);
    }
};

QTEST_MAIN(TestPlatformSeams)
#include "test_platform_seams.moc"
