// When a lost device that came back is taken again: once the reports of
// the system's devices have been quiet for a moment, a take that could not
// start once more, and nothing after a take that runs.
#include "capture/device_return.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(CaptureFailure::Kind)

namespace {

CaptureDevice camera(const QString &name = QStringLiteral("Studio Camera"))
{
    CaptureDevice device = CaptureDevice::testSource(MediaKind::Video);
    device.localizedName = name;
    return device;
}

// Longer than any wait the return makes, short enough for a suite.
constexpr int kQuietMs = DeviceReturn::kSettleMs + DeviceReturn::kRetryMs + 500;

} // namespace

class TestDeviceReturn : public QObject
{
    Q_OBJECT

private slots:
    void takenOnceTheReportsSettle()
    {
        DeviceReturn back;
        QSignalSpy due(&back, &DeviceReturn::due);
        back.await(camera());
        back.deviceAdded(camera(QStringLiteral("Desk Microphone")));
        QVERIFY(!due.wait(kQuietMs)); // another device is no return

        back.deviceAdded(camera());
        QTest::qWait(DeviceReturn::kSettleMs / 2);
        QElapsedTimer sinceLastReport;
        sinceLastReport.start();
        back.deviceRemoved(camera(QStringLiteral("Desk Microphone")));
        QVERIFY(due.wait(kQuietMs));
        QVERIFY(sinceLastReport.elapsed() >= DeviceReturn::kSettleMs);
        QCOMPARE(due.count(), 1);
        QVERIFY(back.isAwaited(camera()));
        QCOMPARE(back.awaitedKind(), std::optional(MediaKind::Video));
    }

    void failedTakeTriedOnceMore_data()
    {
        QTest::addColumn<CaptureFailure::Kind>("kind");
        QTest::addColumn<bool>("triedAgain");
        QTest::newRow("did not start") << CaptureFailure::Kind::StartFailed << true;
        QTest::newRow("gave no source") << CaptureFailure::Kind::DeviceUnavailable << true;
        QTest::newRow("no usable picture yet") << CaptureFailure::Kind::CannotBuild << true;
        QTest::newRow("elements missing") << CaptureFailure::Kind::MissingElements << false;
        QTest::newRow("nothing to take") << CaptureFailure::Kind::NoInputs << false;
    }

    void failedTakeTriedOnceMore()
    {
        QFETCH(CaptureFailure::Kind, kind);
        QFETCH(bool, triedAgain);
        DeviceReturn back;
        QSignalSpy due(&back, &DeviceReturn::due);
        back.await(camera());
        back.deviceAdded(camera());
        QVERIFY(due.wait(kQuietMs));

        const CaptureFailure failure{kind, QStringLiteral("the camera Studio Camera is busy")};
        back.took(failure);
        QCOMPARE(due.wait(kQuietMs), triedAgain);
        if (triedAgain) {
            back.took(failure);
            QVERIFY(!due.wait(kQuietMs));
        }
        // Still awaited: the device's next return is taken.
        const qsizetype before = due.count();
        back.deviceAdded(camera());
        QVERIFY(due.wait(kQuietMs));
        QCOMPARE(due.count(), before + 1);
    }

    void takeThatRunsEndsTheWait()
    {
        DeviceReturn back;
        QSignalSpy due(&back, &DeviceReturn::due);
        back.await(camera());
        back.deviceAdded(camera());
        QVERIFY(due.wait(kQuietMs));
        back.took(std::nullopt);
        QVERIFY(!back.isAwaited(camera()));
        QCOMPARE(back.awaitedKind(), std::nullopt);
        back.deviceAdded(camera());
        QVERIFY(!due.wait(kQuietMs));
    }
};

QTEST_GUILESS_MAIN(TestDeviceReturn)
#include "test_device_return.moc"
