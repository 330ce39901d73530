// Light and dark appearance: window and document backgrounds, the tray
// picture and the dark flag, the tray icon read on light and dark panels;
// button-title colouring.
#include "app/app_delegate.h"
#include "app/bundle_resources.h"
#include "chrome/appearance_state.h"
#include "document/my_doc_view.h"
#include "support/controller_fixture.h"

#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

QColor windowColor(const QWidget *window)
{
    return window->palette().color(QPalette::Window);
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor &color)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The graphical-object contrast WCAG asks of an icon (1.4.11).
constexpr double kLegibleContrast = 3.0;
// The luminance of middle grey (L* 50): an icon's light and dark tones part there.
constexpr double kMiddleGrey = 0.18;

// One tone of an icon (its light or its dark pixels) as drawn on a panel.
struct Tone {
    double againstPanel = 0; // median contrast of its pixels with the panel
    double luminance = 0;    // median luminance of its pixels on the panel
    QRect bounds;
    int pixels = 0;
};

// How an icon reads on a panel of one colour, drawn there as a tray draws it
// (over the panel's colour): its visible pixels split into their light and
// dark tones.
struct PanelReading {
    Tone light, dark;
    QRect bounds; // of every visible pixel
    // The tone that stands out from the panel.
    const Tone &outstanding() const { return light.againstPanel >= dark.againstPanel ? light : dark; }
    const Tone &other() const { return &outstanding() == &light ? dark : light; }
};

PanelReading readOnPanel(const QImage &icon, const QColor &panel)
{
    const QImage own = icon.convertToFormat(QImage::Format_ARGB32);
    QImage drawn(own.size(), QImage::Format_ARGB32);
    drawn.fill(panel);
    QPainter(&drawn).drawImage(0, 0, own);

    const double panelLuminance = luminance(panel);
    std::vector<double> lightContrast, darkContrast, lightLuminance, darkLuminance;
    PanelReading reading;
    for (int y = 0; y < own.height(); ++y) {
        for (int x = 0; x < own.width(); ++x) {
            const QColor pixel = own.pixelColor(x, y);
            if (pixel.alphaF() < 0.5)
                continue;
            const bool light = luminance(pixel) >= kMiddleGrey;
            Tone &tone = light ? reading.light : reading.dark;
            const double shown = luminance(drawn.pixelColor(x, y));
            (light ? lightContrast : darkContrast).push_back(contrast(shown, panelLuminance));
            (light ? lightLuminance : darkLuminance).push_back(shown);
            tone.bounds |= QRect(x, y, 1, 1);
            ++tone.pixels;
            reading.bounds |= QRect(x, y, 1, 1);
        }
    }
    reading.light.againstPanel = median(lightContrast);
    reading.dark.againstPanel = median(darkContrast);
    reading.light.luminance = median(lightLuminance);
    reading.dark.luminance = median(darkLuminance);
    return reading;
}

// How far apart two rectangles' edges are, at most.
int edgeDistance(const QRect &a, const QRect &b)
{
    return std::max({std::abs(a.left() - b.left()), std::abs(a.top() - b.top()), std::abs(a.right() - b.right()),
                     std::abs(a.bottom() - b.bottom())});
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

    // Whichever picture the program picks, its tray icon reads on light and
    // dark panels: the panel's colour is not the program's palette.
    void trayIconReadsOnLightAndDarkPanels_data()
    {
        QTest::addColumn<bool>("darkDesktop"); // the picture: "777-22-W" for a dark desktop, else "777-22-B"
        QTest::addColumn<QColor>("panel");

        // XFCE's panel in its dark and its light look, the extremes, and the
        // grey where neither tone has much to spare.
        const QList<QPair<const char *, QColor>> panels{{"dark panel #353535", QColor(0x35, 0x35, 0x35)},
                                                        {"light panel #F6F5F4", QColor(0xF6, 0xF5, 0xF4)},
                                                        {"black panel", QColor(Qt::black)},
                                                        {"white panel", QColor(Qt::white)},
                                                        {"mid-grey panel #808080", QColor(0x80, 0x80, 0x80)}};
        for (bool dark : {false, true}) {
            for (const auto &[name, colour] : panels)
                QTest::addRow("%s on %s", dark ? "777-22-W" : "777-22-B", name) << dark << colour;
        }
    }

    void trayIconReadsOnLightAndDarkPanels()
    {
        QFETCH(bool, darkDesktop);
        QFETCH(QColor, panel);
        Platform desktop;
        desktop.appearance = std::make_unique<FixedAppearance>(darkDesktop);
        ControllerFixture f({}, {}, std::move(desktop));
        QCOMPARE(f.appearance().statusItemImageName,
                 darkDesktop ? QStringLiteral("777-22-W") : QStringLiteral("777-22-B"));
        const QIcon icon = f.controller->statusItem->icon();

        // The sizes panels ask for; the pictures come at 22 and 44 pixels,
        // and a tray scales the smallest that is large enough (else the
        // largest) to its size.
        QList<QSize> pictures = icon.availableSizes();
        std::sort(pictures.begin(), pictures.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(pictures, QList<QSize>({QSize(22, 22), QSize(44, 44)}));
        // The large size is the large picture, not the small one scaled up.
        QImage large = bundleImage(f.appearance().statusItemImageName + QStringLiteral("@2x"));
        large.setDevicePixelRatio(1.0); // its pixels, whatever Qt makes of the name
        QCOMPARE(icon.pixmap(QSize(44, 44)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 large.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        for (int size : {16, 22, 24, 32, 44}) {
            const auto fits =
                std::find_if(pictures.cbegin(), pictures.cend(), [size](QSize s) { return s.width() >= size; });
            const QSize picked = fits != pictures.cend() ? *fits : pictures.constLast();
            const QImage image =
                icon.pixmap(picked).toImage().scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const PanelReading reading = readOnPanel(image, panel);
            const Tone &seen = reading.outstanding();
            const QString figures = QStringLiteral("%1 px: light tone %2:1, dark tone %3:1 against the panel")
                                        .arg(size)
                                        .arg(reading.light.againstPanel, 0, 'f', 2)
                                        .arg(reading.dark.againstPanel, 0, 'f', 2);
            // A tone stands out from the panel...
            QVERIFY2(seen.againstPanel >= kLegibleContrast, qPrintable(figures));
            // ...and draws the whole picture, not a part of it (it may lie
            // inside an outline of the other tone, a unit of the 22-unit grid).
            const int outline = int(std::ceil(size / 22.0));
            QVERIFY2(edgeDistance(seen.bounds, reading.bounds) <= outline,
                     qPrintable(figures + QStringLiteral(": the outstanding tone covers only part of the picture")));
            // Where the other tone is the outline, the picture shows inside it.
            if (reading.other().pixels > 0)
                QVERIFY2(contrast(reading.light.luminance, reading.dark.luminance) >= kLegibleContrast,
                         qPrintable(figures + QStringLiteral(": the two tones run together")));
        }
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
        // Family, size, weight and direction are set explicitly, so that a recolouring that resets
        // them shows up in the comparisons.
        QFont font(QStringLiteral("DejaVu Serif"), 17);
        font.setBold(true);
        button.setFont(font);
        button.setLayoutDirection(Qt::RightToLeft);

        AppDelegate::changeButtonsColor(&button, Qt::red);
        QCOMPARE(button.text(), title);
        QCOMPARE(button.font(), font);
        QCOMPARE(button.layoutDirection(), Qt::RightToLeft);
        // All three groups are checked because a colour set for one alone would be lost when the
        // window loses focus or the button is disabled.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(button.palette().color(group, QPalette::ButtonText), QColor(Qt::red));

        // The title is drawn in that colour.
        if (!title.isEmpty()) {
            // The button is never shown or laid out, so it gets a fixed size to be drawn at.
            button.resize(200, 40);
            const QImage image = button.grab().toImage();
            bool red = false;
            for (int y = 0; y < image.height() && !red; ++y)
                for (int x = 0; x < image.width() && !red; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // The limits leave room for smoothed glyph edges but want a nearly pure red.
                    // An even mix of red and a 230 grey is about (242, 115, 115) and does not
                    // count, so one solid pixel must exist.
                    red = pixel.red() > 180 && pixel.green() < 80 && pixel.blue() < 80;
                }
            QVERIFY(red);
        }
    }
};

// Widgets and palettes need the QApplication that this main creates.
QTEST_MAIN(TestAppearance)
#include "test_appearance.moc"
