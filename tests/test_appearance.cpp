// Light and dark appearance: window and document backgrounds, the tray
// picture and the dark flag; button-title colouring.
#include "app/app_delegate.h"
#include "chrome/appearance_state.h"
#include "document/my_doc_view.h"
#include "support/controller_fixture.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace {

QColor windowColor(const QWidget *window)
{
    return window->palette().color(QPalette::Window);
}

} // namespace

class TestAppearance : public QObject
{
    Q_OBJECT

private slots:
    void followsTheDesktopBothWays_data()
    {
        QTest::addColumn<bool>("startDark");
        QTest::newRow("starts light") << false;
        QTest::newRow("starts dark") << true;
    }

    void followsTheDesktopBothWays()
    {
        QFETCH(bool, startDark);
        Platform desktop;
        desktop.appearance = std::make_unique<FixedAppearance>(startDark);
        ControllerFixture f({}, {}, std::move(desktop));
        AppDelegate &c = *f.controller;
        FixedAppearance &appearance = *f.test.appearance;

        const QColor tungsten = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
        const QColor mercury = QColor::fromRgbF(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f);
        for (bool dark : {startDark, !startDark, startDark}) {
            if (dark != appearance.dark)
                appearance.switchTo(dark);
            const QColor expected = dark ? tungsten : mercury;
            QCOMPARE(c.dark, dark);
            QCOMPARE(windowColor(c.VCRWindow), expected);
            QCOMPARE(windowColor(c.textWindow), expected);
            QCOMPARE(c.documentView->palette().color(QPalette::Base), expected);
            QCOMPARE(c.documentView->dark, dark);
            QCOMPARE(f.appearance().statusItemImageName,
                     dark ? QStringLiteral("777-22-W") : QStringLiteral("777-22-B"));
        }
    }

    void trayPictureFollowsThePalette()
    {
        ControllerFixture f;
        AppDelegate &c = *f.controller;
        const QPalette original = QApplication::palette();

        QPalette darkPalette = original;
        darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
        QApplication::setPalette(darkPalette);
        QTRY_COMPARE(f.appearance().statusItemImageName, QStringLiteral("777-22-W"));
        QCOMPARE(c.dark, false); // the window colours follow the portal only

        QApplication::setPalette(original);
        QTRY_COMPARE(f.appearance().statusItemImageName, QStringLiteral("777-22-B"));
    }

    void buttonTitlesAreColouredWhole_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("title") << QStringLiteral("Start Scrolling");
        QTest::newRow("empty title stays empty") << QString();
    }

    void buttonTitlesAreColouredWhole()
    {
        QFETCH(QString, title);
        QPushButton button(title);
        QFont font(QStringLiteral("DejaVu Serif"), 17);
        font.setBold(true);
        button.setFont(font);
        button.setLayoutDirection(Qt::RightToLeft);

        AppDelegate::changeButtonsColor(&button, Qt::red);
        QCOMPARE(button.text(), title);
        QCOMPARE(button.font(), font);
        QCOMPARE(button.layoutDirection(), Qt::RightToLeft);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(button.palette().color(group, QPalette::ButtonText), QColor(Qt::red));

        // The title is drawn in that colour.
        if (!title.isEmpty()) {
            button.resize(200, 40);
            const QImage image = button.grab().toImage();
            bool red = false;
            for (int y = 0; y < image.height() && !red; ++y)
                for (int x = 0; x < image.width() && !red; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    red = pixel.red() > 180 && pixel.green() < 80 && pixel.blue() < 80;
                }
            QVERIFY(red);
        }
    }
};

QTEST_MAIN(TestAppearance)
#include "test_appearance.moc"
