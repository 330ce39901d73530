// The controller: settings load and save, the scroll controls, the window set
// and what each control and the Quit command are wired to.
#include "app/app_delegate.h"
#include "app/archive_codec.h"
#include "app/menu_set.h"
#include "app/settings_frames.h"
#include "chrome/drawer_window.h"
#include "chrome/float_slider.h"
#include "document/my_doc_view.h"
#include "platform/preferences.h"
#include "platform/window_frames.h"
#include "support/controller_fixture.h"
#include "support/test_platform.h"
#include "teleprompter/color_well.h"
#include "teleprompter/font_panel.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <functional>

using Fixture = ControllerFixture;

// Sets a row's control up for its use, and what the user sees of the action
// the control sends.
using Prepare = std::function<void(AppDelegate &)>;
using ActionLook = std::function<QVariant(Fixture &)>;
// QTest::addColumn and QFETCH carry these functions in a QVariant, which needs their types
// declared to Qt. The macro specialises a Qt template, so it has to stand outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(Prepare)
Q_DECLARE_METATYPE(ActionLook)

namespace {

// Whether a frame of the teleprompter shows any of the (red) text.
bool drawsText(QWidget *view)
{
    // The widget is rendered into an image, so the answer does not depend on other windows lying
    // over it.
    const QImage frame = view->grab().toImage();
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor pixel = frame.pixelColor(x, y);
            // Only nearly solid red counts. A pixel half covered by red on white would be about
            // (255, 127, 127) and fails the limit of 96, so a faint edge alone is not taken for
            // text.
            if (pixel.alpha() > 128 && pixel.red() > 160 && pixel.green() < 96 && pixel.blue() < 96)
                return true;
        }
    return false;
}

QWidget *controlNamed(const AppDelegate &c, const QString &name)
{
    // The drawers' contents and the font view are searched as roots of their own beside the two
    // windows. The search goes by object name, so the names in the rows below have to match those
    // the controls carry.
    for (QWidget *root : {static_cast<QWidget *>(c.VCRWindow), static_cast<QWidget *>(c.textWindow), c.deviceView,
                          c.teleControlView, c.fontView}) {
        if (auto *control = root->findChild<QWidget *>(name))
            return control;
    }
    // useControl() returns false for this null, since qobject_cast passes null through each
    // branch. A misspelt name in a row thus ends as a failed check and not as a crash.
    return nullptr;
}

// Uses a control as a user does; false for a control of another kind.
bool useControl(QWidget *control)
{
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        button->click();
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(control)) {
        // A page step changes the value as a click in the slider's groove does and sends
        // valueChanged, without the test having to work out mouse positions.
        slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (auto *stepper = qobject_cast<QSpinBox *>(control)) {
        stepper->stepUp();
    } else if (auto *field = qobject_cast<QLineEdit *>(control)) {
        // Selecting the old text first makes the typed digits replace it. The keys go through the
        // real key handling, which sends textEdited; setText() would not.
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("25"));
    } else if (auto *popUp = qobject_cast<QComboBox *>(control)) {
        // Setting the current index from code does not send activated, the signal of a user's
        // choice, so it is emitted here by hand for the entry already shown.
        emit popUp->activated(popUp->currentIndex());
    } else {
        return false;
    }
    return true;
}

// One device in the camera or microphone pop-up.
Prepare listDevice(MediaKind kind)
{
    // The device goes both into the controller's list and, by name, into the pop-up, so the entry
    // chosen has a device behind it. The kind is captured by value because the function runs long
    // after this call has returned.
    return [kind](AppDelegate &c) {
        CaptureDevice device;
        device.kind = kind;
        device.localizedName = QStringLiteral("Desk");
        (kind == MediaKind::Video ? c.vdevices : c.adevices) = {device};
        (kind == MediaKind::Video ? c.vDevicesPop : c.aDevicesPop)->addItem(device.localizedName);
    };
}

} // namespace

class TestController : public QObject
{
    Q_OBJECT

private slots:
    void firstRunWritesAndAppliesTheDefaults()
    {
        Fixture f;
        AppDelegate &c = *f.controller;
        Preferences &s = *f.store;

        // The beep marks a first run: laterRunOnlyReadsAndApplies() expects none, and
        // damagedStoreStartsAsAFirstRun() uses it to tell which way the start went.
        QCOMPARE(f.test.sound->beeps, 1);
        QCOMPARE(f.test.runLoop->waits, QList<std::chrono::milliseconds>{std::chrono::milliseconds(200)});
        // The frames here are also what storedFramesAreHeldToTheScreen() falls back to through
        // firstRunFrame(), so a changed default shows up in the geometry tests as well.
        const QList<QPair<SettingKey, qint64>> integers{{SettingKey::FirstTimeRunning, 1},
                                                        {SettingKey::OpenImmediately, 1},
                                                        {SettingKey::AskMe, 0},
                                                        {SettingKey::Alpha, 0},
                                                        {SettingKey::VerticalSpeed, 2},
                                                        {SettingKey::Iphone, 0},
                                                        {SettingKey::VcrX, 100},
                                                        {SettingKey::VcrY, 420},
                                                        {SettingKey::VcrW, 426},
                                                        {SettingKey::VcrH, 364},
                                                        {SettingKey::DocX, 530},
                                                        {SettingKey::DocY, 205},
                                                        {SettingKey::DocW, 800},
                                                        {SettingKey::DocH, 306},
                                                        {SettingKey::TeleX, 100},
                                                        {SettingKey::TeleY, 130},
                                                        {SettingKey::TeleW, 1230},
                                                        {SettingKey::TeleH, 70},
                                                        {SettingKey::VoiceFollow, 0},
                                                        {SettingKey::OutputFollows, 0},
                                                        {SettingKey::OutputMirrorH, 0},
                                                        {SettingKey::OutputMirrorV, 0},
                                                        {SettingKey::StripMirrorH, 0},
                                                        {SettingKey::StripMirrorV, 0},
                                                        {SettingKey::Countdown, 0}};
        for (const auto &[key, value] : integers)
            QCOMPARE(s.integerForKey(key), value);
        // Compared as floats, because the settings are read back as floats; 0.2 as a double would
        // not equal the stored 0.2f.
        QCOMPARE(s.floatForKey(SettingKey::Trans), 0.2f);
        QCOMPARE(s.floatForKey(SettingKey::Step), 50.0f);
        QCOMPARE(s.floatForKey(SettingKey::Smooth), 0.01f);
        QCOMPARE(decodeColor(s.dataForKey(SettingKey::FontColor)).value_or(QColor()), QColor(Qt::red));
        const std::optional<QFont> font = decodeFont(s.dataForKey(SettingKey::Font0));
        QVERIFY(font);
        QCOMPARE(font->pointSizeF(), 20.0);
        QVERIFY(font->bold() && font->italic());
        // No device, folder, dock, voice model or screen has been chosen yet, so these keys have
        // to be absent and not merely zero or empty.
        for (SettingKey absent : {SettingKey::VideoNumber, SettingKey::VideoName, SettingKey::Data, SettingKey::Dock,
                                  SettingKey::VoiceModel, SettingKey::OutputScreen})
            QVERIFY(!s.contains(absent));
        // The tips panel's own first start.
        QCOMPARE(s.integerForKey(SettingKey::FirstTime), 1);
        QCOMPARE(s.integerForKey(SettingKey::Tip), 1);

        // The labels do not show the raw values: transparency is multiplied by 100 (0.2 gives
        // 20.0) and smoothness by 1000 (0.01 gives 10.0), while the step is shown as a whole
        // number.
        QCOMPARE(c.transD->text(), QStringLiteral("Transparency = 20.0"));
        QCOMPARE(c.speedD->text(), QStringLiteral("Scroll Step = 50"));
        QCOMPARE(c.smoothD->text(), QStringLiteral("Scroll Smooth = 10.0"));
        // A frame includes the window's decorations, and its y counts upwards from the bottom of
        // the screen, as the rows that push a window below the screen show.
        QCOMPARE(frameOf(c.VCRWindow), QRectF(100, 420, 426, 364));
        QCOMPARE(frameOf(c.textWindow), QRectF(530, 205, 800, 306));
        QCOMPARE(frameOf(c.scrollDadWindow), QRectF(100, 130, 1230, 70));
        QVERIFY(c.openImmediately->isChecked());
        QVERIFY(!c.askMe->isChecked());
        QCOMPARE(c.scrollCount->text(), QStringLiteral("2"));
        QCOMPARE(c.scrollDadWindow->backgroundColor().alphaF(), 0.2f);
        QCOMPARE(c.myScroll->speedInt(), 50);
        QCOMPARE(c.myScroll->smoothFloat(), 0.01f);
        QCOMPARE(c.myScroll->useColor(), QColor(Qt::red));
        // The line's size comes from the height of the strip and not from the stored 20 points.
        // With a strip 70 high the text is 0.8 * 70 = 56 pixels, which at 96 dots an inch is 56 *
        // 72 / 96 = 42 points.
        QCOMPARE(c.myScroll->useFont().pointSizeF(), 0.8 * 70 * 72.0 / c.myScroll->logicalDpiY());

        // The welcome picture is in the document, the teleprompter holds the
        // document's text and is stopped.
        QVERIFY(c.documentView->document()->toHtml().contains(QStringLiteral("tip1.png")));
        QVERIFY(c.documentView->toPlainText().contains(QStringLiteral("Welcome to Vellicue Pro!")));
        // The teleprompter shows one line, so each line break of the document is expected as a
        // space.
        QCOMPARE(c.myScroll->text(), c.documentView->toPlainText().replace(QLatin1Char('\n'), QLatin1Char(' ')));
        QCOMPARE(c.myScroll->state(), scrollView::State::Stopped);
    }

    void laterRunOnlyReadsAndApplies()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;

        QCOMPARE(f.test.sound->beeps, 0);
        // A later run must not fill in defaults for keys the store lacks. They have to stay absent
        // until a save, even though the controller works with default values meanwhile.
        QVERIFY(!f.store->contains(SettingKey::OpenImmediately));
        QVERIFY(!f.store->contains(SettingKey::FontColor));
        QVERIFY(!f.store->contains(SettingKey::Font0));
        QCOMPARE(c.speedD->text(), QStringLiteral("Scroll Step = 73"));
        QCOMPARE(c.transD->text(), QStringLiteral("Transparency = 35.0"));
        QCOMPARE(c.smoothD->text(), QStringLiteral("Scroll Smooth = 20.0"));
        QCOMPARE(frameOf(c.VCRWindow), QRectF(150, 400, 500, 380));
        QCOMPARE(frameOf(c.textWindow), QRectF(300, 100, 700, 250));
        QCOMPARE(frameOf(c.scrollDadWindow), QRectF(10, 20, 640, 80));
        QVERIFY(c.documentView->toPlainText().isEmpty());
        // isNull() is stricter than isEmpty(): not even an empty text may have been handed to the
        // teleprompter at the start of a later run.
        QVERIFY(c.myScroll->text().isNull());
    }

    void storedFontAndAlphaAreRead_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("storeAFont");
        // Missing and empty font data both lead to the fallback family, but data that is there and
        // cannot be decoded leaves the controller without a font.
        // saveWithoutAFontKeepsTheStoredOne() builds on that difference.
        QTest::addColumn<QString>("family"); // empty: no font held
        QTest::addColumn<qint64>("alphaAlert");

        const QString fallback = QStringLiteral("Nimbus Sans");
        QTest::newRow("no stored font: fallback") << QByteArray() << false << fallback << 0LL;
        QTest::newRow("empty font data: fallback") << QByteArray("iFont0=@ByteArray()\n") << false << fallback << 0LL;
        QTest::newRow("undecodable font: none")
            << QByteArray("iFont0=@ByteArray(VFNT junk)\n") << false << QString() << 0LL;
        QTest::newRow("stored font") << QByteArray() << true << QStringLiteral("DejaVu Serif") << 0LL;
        QTest::newRow("alpha 1 suppresses") << QByteArray("iAlpha=1\n") << false << fallback << 1LL;
        // The value goes through a float and loses its fraction, so 0.9 becomes 0 and does not
        // suppress the alert; rounding would turn it into 1.
        QTest::newRow("alpha read as a float, truncated") << QByteArray("iAlpha=0.9\n") << false << fallback << 0LL;
    }

    void storedFontAndAlphaAreRead()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, storeAFont);
        QFETCH(QString, family);
        QFETCH(qint64, alphaAlert);

        // The function passed to the fixture changes the store before the controller reads it. The
        // encoded font is binary data, so it is set through the store and not written into the
        // settings text.
        Fixture f(laterRunStore(extra), [storeAFont](Preferences &store) {
            if (storeAFont)
                store.setData(SettingKey::Font0, encodeFont(QFont(QStringLiteral("DejaVu Serif"), 31)));
        });
        QCOMPARE(f.controller->alphaAlert, alphaAlert);
        if (family.isEmpty()) {
            QVERIFY(!f.controller->myFont0);
        } else {
            QVERIFY(f.controller->myFont0);
            QCOMPARE(f.controller->myFont0->family(), family);
        }
    }

    void unusableStoredFramesStayUsable()
    {
        // Three kinds of damage at once: the VCR window has no size, the teleprompter lies far to
        // the right of the screen, and the document window has no keys. firstTimeRunning=1 keeps
        // this from being a first run, which would use the default frames anyway.
        Fixture f(QByteArray("[General]\nfirstTimeRunning=1\niVCR-x=0\niVCR-y=0\niVCR-w=0\niVCR-h=0\n"
                             "iTele-x=90000\niTele-y=130\niTele-w=1230\niTele-h=70\n"));
        AppDelegate &c = *f.controller;
        // Room for everything the window holds.
        QCOMPARE(c.VCRWindow->size().expandedTo(c.VCRWindow->minimumSizeHint()), c.VCRWindow->size());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Some part of the window on the screen is enough here; the exact places are tested by
        // storedFramesAreHeldToTheScreen().
        QVERIFY(screen.intersects(c.scrollDadWindow->frameGeometry()));
        QVERIFY(c.textWindow->width() > 0 && c.textWindow->height() > 0);
    }

    // Each row damages one window's frame in the store of a later run
    // (values as text; null: the key is absent, as in a truncated file) and
    // says where that window comes up on the 800 x 800 screen: a frame no
    // window could have is the first-run one, a sane one is held to the
    // screen. The other windows keep their stored frames, and the save at
    // termination writes what the windows show.
    void storedFramesAreHeldToTheScreen_data()
    {
        QTest::addColumn<int>("window"); // VCR, document, teleprompter
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QRectF>("frame");

        const QString absent;
        // Windows are numbered by their place in this table, and the test function keeps its
        // arrays in the same order. A new entry has to be added in the same place in all of them.
        const struct {
            const char *name;
            FrameKeys keys;
            QRectF later; // as laterRunStore() has it
        } windows[] = {
            {"VCR", kVcrFrameKeys, QRectF(150, 400, 500, 380)},
            {"document", kDocFrameKeys, QRectF(300, 100, 700, 250)},
            {"teleprompter", kTeleFrameKeys, QRectF(10, 20, 640, 80)},
        };
        for (int w = 0; w < 3; ++w) {
            const auto &k = windows[w];
            // Both are asked of the program's own functions, so the rows keep fitting when a
            // default frame or a minimum size changes.
            const QRectF first = firstRunFrame(k.keys);
            const QSize least = smallestFrame(k.keys);
            const auto row = [&](const char *what, const QStringList &xywh, const QRectF &frame) {
                QTest::addRow("%s %s", k.name, what) << w << xywh << frame;
            };
            // Written as whole numbers, as a save would write them. The halves taken below are
            // whole for all three windows, for example 380 / 2 = 190, so nothing is lost in the
            // cast.
            const auto number = [](double value) { return QString::number(qint64(value)); };
            // The undamaged values as text. A row starts from these four and replaces just the
            // ones it is about, so a failure points at the damaged key.
            const QString x = number(k.later.x()), y = number(k.later.y());
            const QString width = number(k.later.width()), height = number(k.later.height());
            row("width 2147483647", {x, y, "2147483647", height}, first);
            row("height 2147483647", {x, y, width, "2147483647"}, first);
            row("width 99999", {x, y, "99999", height}, first);
            row("height 1e30", {x, y, width, "1e30"}, first);
            row("zero size", {x, y, "0", "0"}, first);
            row("negative width", {x, y, "-500", height}, first);
            row("negative height", {x, y, width, "-1"}, first);
            row("size absent", {x, y, absent, absent}, first);
            row("height in letters", {x, y, width, "tall"}, first);
            row("x beyond any desktop", {"99999999999", y, width, height}, first);
            // One more than the width of the 800-wide screen. Together with the row "as wide as
            // the desktop", which keeps its 800, this fixes the limit to the exact pixel.
            row("wider than the desktop", {x, y, "801", height}, first);
            // One below the minimum gives up the whole stored frame, place included, for the
            // first-run one. It is not enlarged to fit; the next row shows that the minimum itself
            // is accepted.
            row("a point below its minimum", {x, y, number(least.width() - 1), height}, first);
            row("at its minimum", {x, y, number(least.width()), number(least.height())},
                QRectF(k.later.topLeft(), QSizeF(least)));
            row("as wide as the desktop", {"0", y, "800", height}, QRectF(0, k.later.y(), 800, k.later.height()));
            // A window still partly visible is left where it was. For the VCR window x is 800 -
            // 250 = 550, so 250 of its 500 pixels lie off the screen and the stored place is kept.
            row("half off the right edge", {number(800 - k.later.width() / 2), y, width, height},
                k.later.translated(800 - k.later.width() / 2 - k.later.x(), 0));
            // With y counted from the bottom, the VCR window gets y = -190 and has half of its 380
            // below the edge. It too stays where it was.
            row("half off the bottom", {x, number(-k.later.height() / 2), width, height},
                QRectF(k.later.x(), -k.later.height() / 2, k.later.width(), k.later.height()));
            // Nothing of the window would show, so it moves back until its edge meets the
            // screen's: the VCR window to x = 800 - 500 = 300 with its y kept. In the row after, y
            // becomes 0, and the document window, 700 wide, also moves from x = 300 to 100 to fit.
            row("on a screen that is gone, right", {"2500", y, width, height},
                QRectF(800 - k.later.width(), k.later.y(), k.later.width(), k.later.height()));
            // Brought back, a window lies wholly on the screen.
            row("on a screen that is gone, below", {x, "-3000", width, height},
                QRectF(std::min(k.later.x(), 800 - k.later.width()), 0, k.later.width(), k.later.height()));
        }
    }

    void storedFramesAreHeldToTheScreen()
    {
        QFETCH(int, window);
        QFETCH(QStringList, stored);
        QFETCH(QRectF, frame);

        // The order has to match the table in the data function, since the row gives the window as
        // an index.
        const FrameKeys keys[] = {kVcrFrameKeys, kDocFrameKeys, kTeleFrameKeys};
        const FrameKeys &damaged = keys[window];
        Fixture f(laterRunStore(), [&](Preferences &store) {
            const SettingKey four[] = {damaged.x, damaged.y, damaged.w, damaged.h};
            // The four texts come in the order x, y, width, height. They are stored unparsed, so
            // "tall" or "1e30" reaches the controller just as a damaged file would bring it.
            for (int i = 0; i < 4; ++i) {
                if (stored.at(i).isNull())
                    store.remove(four[i]);
                else
                    store.setString(four[i], stored.at(i));
            }
        });
        AppDelegate &c = *f.controller;
        QWidget *const windows[] = {c.VCRWindow, c.textWindow, c.scrollDadWindow};
        // The document's stored frame reaches from x = 300 to 1000, past the 800-wide screen, and
        // is still expected unmoved: a frame that is partly on the screen is not corrected.
        const QRectF later[] = {QRectF(150, 400, 500, 380), QRectF(300, 100, 700, 250), QRectF(10, 20, 640, 80)};
        for (int w = 0; w < 3; ++w)
            QCOMPARE(frameOf(windows[w]), w == window ? frame : later[w]);

        // The drawers stand closed behind the VCR window, wherever it came up.
        const QRectF vcr = frameOf(c.VCRWindow);
        // The place is checked in each row because the drawers have to follow the corrected frame
        // of the VCR window, not the stored one.
        QVERIFY(vcr.contains(frameOf(c.devicePanel)));
        QVERIFY(vcr.contains(frameOf(c.teleControlPanel)));

        c.userDefaultsSave();
        // A second Preferences object reads the file itself, so the comparison sees what was
        // really written. The damaged values must be gone, replaced by the frame the window came
        // up with.
        const Preferences saved(f.path);
        QCOMPARE(readFrame(saved, damaged, QSize()), frame);
    }

    // The font panel opens beside the VCR window, and on the screen when
    // there is no room beside it.
    void fontPanelOpensOnTheScreen_data()
    {
        QTest::addColumn<QByteArray>("vcrX");
        QTest::addColumn<QRectF>("panel");
        // The panel starts at the VCR window's right edge, 150 + 500 = 650, and at the same y. It
        // reaches 1107, past the screen, but part of it shows, so it stays there.
        QTest::newRow("room beside") << QByteArray("150") << QRectF(650, 400, 457, 340);
        // The edge is now at 370 + 500 = 870, where nothing of the panel would be visible, so it
        // is moved back to 800 - 457 = 343 and overlaps the VCR window.
        QTest::newRow("VCR at the right edge") << QByteArray("370") << QRectF(800 - 457, 400, 457, 340);
    }

    void fontPanelOpensOnTheScreen()
    {
        QFETCH(QByteArray, vcrX);
        QFETCH(QRectF, panel);
        Fixture f(laterRunStore(),
                  [&](Preferences &store) { store.setString(SettingKey::VcrX, QString::fromLatin1(vcrX)); });
        f.controller->selectFont();
        QVERIFY(f.controller->myFontPanel);
        QCOMPARE(frameOf(f.controller->myFontPanel), panel);
    }

    // The first-run frame holds less content than the VCR window's minimum
    // once decorations are taken off: the frame is kept as given, and the
    // user can only make the window larger, up to where the minimum holds.
    void theVcrContentMinimumBindsTheUser()
    {
        Fixture f;
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        // The size of the decorations is known only once the window is really shown, so the frame
        // is compared after the exposure, and with retries until it settles.
        QVERIFY(QTest::qWaitForWindowExposed(c.VCRWindow));
        QTRY_COMPARE(frameOf(c.VCRWindow), QRectF(100, 420, 426, 364));
        // size() leaves out the decorations that frameOf() counts. With a title bar of 28 pixels,
        // say, this would be 426 x 336, already less than the minimum of 426 x 364.
        const QSize given = c.VCRWindow->size();

        c.VCRWindow->resize(300, 200);
        // boundedTo() takes the smaller value in each direction. In the example above the window
        // refuses 300 x 200 and stays at 426 x 336; without decorations the result is the full
        // minimum.
        QCOMPARE(c.VCRWindow->size(), given.boundedTo(QSize(426, 364)));
        // Growing past the minimum first makes it bind fully: the same request for 300 x 200 now
        // stops at 426 x 364 and no longer at the smaller size given at launch.
        c.VCRWindow->resize(600, 500);
        c.VCRWindow->resize(300, 200);
        QCOMPARE(c.VCRWindow->size(), QSize(426, 364));
        QCOMPARE(c.VCRWindow->minimumSize(), QSize(426, 364));

        // A frame the program sets is taken as given again.
        c.resetDefaultPosition();
        QCOMPARE(frameOf(c.VCRWindow), QRectF(100, 420, 426, 364));
    }

    void welcomeShowsFromItsPicture_data()
    {
        QTest::addColumn<bool>("firstRun");
        QTest::newRow("first run: the document's beginning") << true;
        QTest::newRow("tips reset below a long script") << false;
    }

    void welcomeShowsFromItsPicture()
    {
        QFETCH(bool, firstRun);
        Fixture f(firstRun ? QByteArray() : laterRunStore());
        AppDelegate &c = *f.controller;
        int welcomeStart = 0;
        if (!firstRun) {
            c.documentView->setPlainText(QStringLiteral("my script\n").repeated(200));
            // characterCount() includes the document's closing paragraph mark, so one less is the
            // last cursor position. The 200 lines of 10 characters give 2001 - 1 = 2000, the place
            // where the reset adds the welcome.
            welcomeStart = c.documentView->document()->characterCount() - 1;
        }
        c.applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitForWindowExposed(c.textWindow));
        if (!firstRun)
            c.resetAllTips();

        // Without this the check below would prove little: in a view that needs no scrolling the
        // beginning is at the top anyway.
        QVERIFY(c.documentView->verticalScrollBar()->maximum() > 0); // more text than the view shows
        QCOMPARE(c.documentView->textCursor().position(), welcomeStart);
        // The welcome picture's line starts at the top of the view.
        QTextCursor welcome(c.documentView->document());
        welcome.setPosition(welcomeStart);
        // cursorRect() is relative to the visible part of the view, so a welcome scrolled out
        // above gives a negative top and one further down a large one. The document's margin is
        // the only gap allowed.
        const int top = c.documentView->cursorRect(welcome).top();
        QVERIFY2(top >= 0 && top <= c.documentView->document()->documentMargin(), qPrintable(QString::number(top)));
    }

    void welcomeResetAppendsAndStops()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(QStringLiteral("my script"));
        // The scroll is set going first, so that the Stopped state at the end is the work of the
        // reset and not the state the controller started in.
        c.reStartScroll();
        c.resetAllTips();
        c.resetAllTips();
        int pictures = 0;
        // Pictures are text fragments with an image format, so they are counted by walking the
        // fragments of each block. Two resets have to give two pictures: each adds a welcome and
        // none replaces the last.
        for (QTextBlock block = c.documentView->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                pictures += it.fragment().charFormat().isImageFormat() ? 1 : 0;
        QCOMPARE(pictures, 2);
        QVERIFY(c.documentView->toPlainText().startsWith(QStringLiteral("my script")));
        QCOMPARE(c.myScroll->text(), c.documentView->toPlainText().replace(QLatin1Char('\n'), QLatin1Char(' ')));
        QCOMPARE(c.myScroll->state(), scrollView::State::Stopped);
    }

    void saveWritesTheCurrentState()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        // The values differ from those laterRunStore() sets, so a save that wrote back what it had
        // loaded would fail.
        c.transS->setFloatValue(0.5f);
        c.speedS->setFloatValue(120.0f);
        c.smoothS->setFloatValue(0.005f);
        c.scrollSpeed->setValue(7);
        c.askMe->setChecked(true);
        c.alphaAlert = 1;
        c.fontColor = QColor::fromRgbF(0, 0.5f, 1, 0.75f);
        setFrame(c.VCRWindow, QRectF(210, 330, 520, 400));

        c.userDefaultsSave();

        // Read from the file through a new object, not from the controller's store, so values held
        // only in memory would not pass.
        Preferences reread(f.path);
        QCOMPARE(reread.floatForKey(SettingKey::Trans), 0.5f);
        QCOMPARE(reread.floatForKey(SettingKey::Step), 120.0f);
        QCOMPARE(reread.floatForKey(SettingKey::Smooth), 0.005f);
        QCOMPARE(reread.integerForKey(SettingKey::VerticalSpeed), 7);
        QCOMPARE(reread.integerForKey(SettingKey::AskMe), 1);
        QCOMPARE(reread.integerForKey(SettingKey::OpenImmediately), 0);
        QCOMPARE(reread.integerForKey(SettingKey::Alpha), 1);
        QCOMPARE(decodeColor(reread.dataForKey(SettingKey::FontColor)).value_or(QColor()),
                 QColor::fromRgbF(0, 0.5f, 1, 0.75f));
        QCOMPARE(reread.integerForKey(SettingKey::VcrX), 210);
        QCOMPARE(reread.integerForKey(SettingKey::VcrY), 330);
        QCOMPARE(reread.integerForKey(SettingKey::VcrW), 520);
        QCOMPARE(reread.integerForKey(SettingKey::VcrH), 400);
        // This window was not touched. Its width of 640 from the store shows that the save writes
        // the frames of windows that were not moved as well.
        QCOMPARE(reread.integerForKey(SettingKey::TeleW), 640);
        // The save leaves the device keys to their owners.
        QVERIFY(!reread.contains(SettingKey::VideoName));
    }

    void saveWithoutAFontKeepsTheStoredOne()
    {
        // The text after @ByteArray cannot be decoded as a font, so the controller holds none. The
        // save must then leave the key alone; writing an empty value would destroy data it merely
        // could not read.
        Fixture f(laterRunStore("iFont0=@ByteArray(VFNT junk)\n"));
        QVERIFY(!f.controller->myFont0);
        f.controller->userDefaultsSave();
        QCOMPARE(Preferences(f.path).dataForKey(SettingKey::Font0), QByteArray("VFNT junk"));
    }

    void storedNumbersAreMadeUsable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // null: the key is absent
        QTest::addColumn<double>("value");   // of the slider or stepper
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("saved"); // what the save at quit writes back

        const QString absent;
        // For each key the label's format, the first-run value, the range, and one good value both
        // as stored text and as a number. The rows of the loop are worked out from these.
        const struct {
            const char *key;
            const char *format;
            double firstRun, minimum, maximum;
            const char *good;
            double goodValue;
        } keys[] = {
            {"iStep", "Scroll Step = %1", 50, 1, 200, "73", 73},
            {"iSmooth", "Scroll Smooth = %1", 0.01, 0.001, 0.1, "0.02", 0.02},
            {"iTrans", "Transparency = %1", 0.2, 0, 1, "0.35", 0.35},
            {"iverticalSpeed", "%1", 2, 1, 20, "7", 7},
        };
        for (const auto &k : keys) {
            const QString key = QString::fromLatin1(k.key);
            // The expected text follows the units of the labels: a smoothness of 0.001 is shown as
            // 1.0, a transparency of 0.35 as 35.0, and the two steps as whole numbers.
            const auto label = [&](double value) {
                if (key == "iStep" || key == "iverticalSpeed")
                    return QString::fromLatin1(k.format).arg(int(value));
                const double shown = key == "iSmooth" ? value * 1000 : value * 100;
                return QString::fromLatin1(k.format).arg(shown, 0, 'f', 1);
            };
            // Three of the settings are saved as float text, so the expected value is narrowed to
            // float first; otherwise digits only a double has could appear in the comparison. The
            // vertical speed is an integer.
            const auto saved = [&](double value) {
                return key == "iverticalSpeed" ? QString::number(qint64(value)) : floatText(float(value));
            };
            const auto row = [&](const char *name, const QString &stored, double value) {
                QTest::addRow("%s %s", k.key, name) << key << stored << value << label(value) << saved(value);
            };
            // 0 is a valid transparency; for the others it is what an absent key reads.
            row("0", QStringLiteral("0"), key == "iTrans" ? 0.0 : k.firstRun);
            // A number that can be read but lies outside the range goes to the nearer end,
            // infinities included: -5 gives a step of 1, a smoothness of 0.001 and a transparency
            // of 0.
            row("-5", QStringLiteral("-5"), k.minimum);
            row("1e9", QStringLiteral("1e9"), k.maximum);
            row("inf", QStringLiteral("inf"), k.maximum);
            row("-inf", QStringLiteral("-inf"), k.minimum);
            // Text that is no number gives the first-run value and not an end of the range. For
            // the transparency this means 0.2, so letters have to be told apart from a stored 0.
            row("letters", QStringLiteral("abc"), k.firstRun);
            // NaN compares false with both ends of a range, so limiting alone would let it through
            // to the widgets; it has to be caught separately.
            row("nan", QStringLiteral("nan"), k.firstRun);
            row("absent", absent, k.firstRun);
            row("good", QString::fromLatin1(k.good), k.goodValue);
        }
        QTest::newRow("iStep fraction truncated") << "iStep"
                                                  << "20.7" << 20.0 << "Scroll Step = 20"
                                                  << "20";
        // 0.5 is not treated as the 0 of an absent key, which would give the first-run 50. It is a
        // readable number below the range and so becomes the minimum, 1.
        QTest::newRow("iStep below one") << "iStep"
                                         << "0.5" << 1.0 << "Scroll Step = 1"
                                         << "1";
    }

    void storedNumbersAreMadeUsable()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(double, value);
        QFETCH(QString, label);
        QFETCH(QString, saved);

        SettingKey settingKey{};
        // The rows carry the key by its name in the file, which reads well in the test's output.
        // The settings table turns it back into the enum value the store wants.
        for (const SettingEntry &entry : kSettings)
            if (key == QLatin1String(entry.name))
                settingKey = entry.key;
        Fixture f(laterRunStore(), [&](Preferences &store) {
            if (stored.isNull())
                store.remove(settingKey);
            else
                store.setString(settingKey, stored);
        });
        AppDelegate &c = *f.controller;

        if (key == "iStep") {
            QCOMPARE(c.speedS->floatValue(), float(value));
            QCOMPARE(c.speedD->text(), label);
            QCOMPARE(c.myScroll->speedInt(), int(value));
            // Start: the teleprompter shows the document.
            c.documentView->setPlainText(QStringLiteral("MMMM MMMM MMMM MMMM MMMM MMMM MMMM MMMM"));
            c.restartButton->click();
            // Whatever was stored, the text has to appear on the strip once the scroll starts. The
            // line comes in with the movement, so the drawing is polled; drawsText() relies on the
            // default red, as this store has no font colour.
            QTRY_VERIFY(drawsText(c.myScroll));
        } else if (key == "iSmooth") {
            QCOMPARE(c.smoothS->floatValue(), float(value));
            QCOMPARE(c.smoothD->text(), label);
            QCOMPARE(c.myScroll->smoothFloat(), float(value));
        } else if (key == "iTrans") {
            QCOMPARE(c.transS->floatValue(), float(value));
            QCOMPARE(c.transD->text(), label);
            // The setting is the alpha of a white background, so the whole colour is compared and
            // not just the alpha.
            QCOMPARE(c.scrollDadWindow->backgroundColor(), QColor::fromRgbF(1, 1, 1, float(value)));
        } else {
            QCOMPARE(c.scrollSpeed->value(), int(value));
            QCOMPARE(c.scrollCount->text(), label);
        }

        c.userDefaultsSave();
        // Compared as text, so the form of the saved number counts too. A damaged value is mended
        // in the file by the first save.
        QCOMPARE(Preferences(f.path).stringForKey(settingKey).value_or(QString()), saved);
    }

    void damagedStoreStartsAsAFirstRun()
    {
        // Stray bytes, a line without a key, a flag that is no number and an unclosed byte array.
        // None of it may stop the start; since the flag cannot be read as a number, the run counts
        // as the first.
        Fixture f(QByteArray("\x01\x02\xff[[[\n=broken\nfirstTimeRunning=yes\niStep=@ByteArray(\n"));
        QCOMPARE(f.test.sound->beeps, 1);
        QCOMPARE(f.store->integerForKey(SettingKey::FirstTimeRunning), 1);
        QCOMPARE(f.controller->speedD->text(), QStringLiteral("Scroll Step = 50"));
    }

    void verticalStepIsHeldToOneToTwenty_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("25") << "25"
                            << "20";
        QTest::newRow("21") << "21"
                            << "20";
        QTest::newRow("20") << "20"
                            << "20";
        QTest::newRow("0") << "0"
                           << "1";
        QTest::newRow("-3") << "-3"
                            << "1";
        QTest::newRow("letters") << "abc"
                                 << "1";
        // The leading whole number is what counts: 7.9 gives 7 and is not rounded to 8, 12abc
        // gives 12, and text that starts with no digit gives the lower limit of 1.
        QTest::newRow("7.9") << "7.9"
                             << "7";
        QTest::newRow("12abc") << "12abc"
                               << "12";
        QTest::newRow("empty") << ""
                               << "1";
    }

    void verticalStepIsHeldToOneToTwenty()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Fixture f(laterRunStore());
        // One edit that leaves this text in the field (a paste, say).
        f.controller->scrollCount->setText(typed);
        // The handler is called directly because setText() does not set off the guard, as
        // otherFieldsAreNotGuarded() shows with its 45.
        f.controller->controlTextDidChange(f.controller->scrollCount);
        QCOMPARE(f.controller->scrollCount->text(), shown);
    }

    void everyKeystrokeIsGuarded()
    {
        Fixture f(laterRunStore());
        f.controller->scrollCount->setFocus();
        f.controller->scrollCount->selectAll();
        // The field holds 2 after the first key, which is allowed, and 25 after the second, which
        // the guard turns into 20.
        QTest::keyClicks(f.controller->scrollCount, QStringLiteral("25"));
        QCOMPARE(f.controller->scrollCount->text(), QStringLiteral("20"));
        // The first Backspace leaves 2, still in range; the second empties the field, and the
        // guard puts 1 there at once. The field can therefore not be left empty by typing.
        QTest::keyClick(f.controller->scrollCount, Qt::Key_Backspace);
        QTest::keyClick(f.controller->scrollCount, Qt::Key_Backspace);
        QCOMPARE(f.controller->scrollCount->text(), QStringLiteral("1"));
    }

    void otherFieldsAreNotGuarded()
    {
        Fixture f(laterRunStore());
        QLineEdit other;
        other.setText(QStringLiteral("99"));
        // 45 is out of range on purpose. If the handler ignored which field it is called for, it
        // would correct this one to 20.
        f.controller->scrollCount->setText(QStringLiteral("45"));
        f.controller->controlTextDidChange(&other);
        QCOMPARE(f.controller->scrollCount->text(), QStringLiteral("45"));
        QCOMPARE(other.text(), QStringLiteral("99"));
    }

    void sliderMoveWhilePausedRestartsMoving()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(QStringLiteral("read this"));
        c.reStartScroll();
        // One step of movement takes the line off its starting point, so the x of 0 checked below
        // shows that it was set back.
        c.myScroll->moveText();
        c.playPauseScroll();
        QCOMPARE(c.myScroll->state(), scrollView::State::Paused);

        // setValue() sends valueChanged, as dragging does. Ten units on the slider are ten steps,
        // so the stored 73 becomes 83.
        c.speedS->setValue(c.speedS->value() + 10); // as a user drag does
        QCOMPARE(c.myScroll->state(), scrollView::State::Moving);
        QCOMPARE(c.myScroll->point().x(), 0.0);
        QCOMPARE(c.myScroll->speedInt(), 83);
        QCOMPARE(c.speedD->text(), QStringLiteral("Scroll Step = 83"));
    }

    void restartHandsTheDocumentOver_data()
    {
        QTest::addColumn<QString>("secondDocument");
        QTest::addColumn<QString>("line");
        // An empty document does not clear the teleprompter, but the restart still takes place:
        // the old line has to be moving, and from its beginning.
        QTest::newRow("empty document keeps the old line") << QString() << QStringLiteral("first script");
        QTest::newRow("three lines joined by spaces")
            << QStringLiteral("one\ntwo\nthree") << QStringLiteral("one two three");
    }

    void restartHandsTheDocumentOver()
    {
        QFETCH(QString, secondDocument);
        QFETCH(QString, line);
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(QStringLiteral("first script"));
        c.reStartScroll();
        c.myScroll->moveText();
        c.documentView->setPlainText(secondDocument);
        c.reStartScroll();
        QCOMPARE(c.myScroll->text(), line);
        QCOMPARE(c.myScroll->state(), scrollView::State::Moving);
        QCOMPARE(c.myScroll->point().x(), 0.0);
    }

    void transparencySetsOnlyTheBackground()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.transS->setValue(0);
        QCOMPARE(c.transD->text(), QStringLiteral("Transparency = 0.0"));
        QCOMPARE(c.scrollDadWindow->backgroundColor(), QColor::fromRgbF(1, 1, 1, 0));
        // Fading the window as a whole would fade the text with it, so the window stays fully
        // opaque, the text colour keeps its alpha of 1, and the background alone becomes
        // transparent.
        QCOMPARE(c.scrollDadWindow->windowOpacity(), 1.0);
        QCOMPARE(c.myScroll->useColor().alphaF(), 1.0f);
    }

    void windowCommandsShowAndHide_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("window");
        QTest::newRow("VCR") << "showVCRWindow"
                             << "VCRWindow";
        QTest::newRow("document") << "showTextWindow"
                                  << "textWindow";
        QTest::newRow("teleprompter") << "showTeleprompter"
                                      << "scrollDadWindow";
    }

    void windowCommandsShowAndHide()
    {
        QFETCH(QString, command);
        QFETCH(QString, window);
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        QWidget *target = window == "VCRWindow"    ? static_cast<QWidget *>(c.VCRWindow)
                          : window == "textWindow" ? static_cast<QWidget *>(c.textWindow)
                                                   : static_cast<QWidget *>(c.scrollDadWindow);
        // Kept in a variable because invokeMethod() takes a plain pointer to the name, which has
        // to stay valid through both calls.
        const QByteArray slot = command.toLatin1();
        QVERIFY(target->isVisible());
        // Called by name, so the commands have to remain slots or invokable methods taking one
        // QObject pointer. The sender is null here, and they have to cope with that.
        QVERIFY(QMetaObject::invokeMethod(&c, slot.constData(), Q_ARG(QObject *, nullptr)));
        QVERIFY(!target->isVisible());
        // Hidden between the two calls so that the last check means something; otherwise the VCR
        // window would still be visible from the launch.
        c.VCRWindow->hide();
        QVERIFY(QMetaObject::invokeMethod(&c, slot.constData(), Q_ARG(QObject *, nullptr)));
        QVERIFY(target->isVisible());
        // Showing the document or the teleprompter brings the VCR window too.
        if (window != "VCRWindow")
            QVERIFY(c.VCRWindow->isVisible());
    }

    void reopenAllBringsEveryWindowBack()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.applicationDidFinishLaunching();
        c.VCRWindow->close();
        c.textWindow->close();
        c.scrollDadWindow->close();
        // Closing the last window must not end the program; otherwise nothing would be left
        // running to bring the windows back.
        QVERIFY(!AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
        c.reOpenAllClosedWindow();
        QVERIFY(c.VCRWindow->isVisible());
        QVERIFY(c.textWindow->isVisible());
        QVERIFY(c.scrollDadWindow->isVisible());
    }

    void controlsSendTheirActions_data()
    {
        // Each row names a control, readies the controller for it, and gives a look at something
        // its action changes. The test asks only that this value differs after the control was
        // used, so the look has to pick something that no other row's wiring could explain.
        QTest::addColumn<QString>("control");
        QTest::addColumn<Prepare>("prepare");
        QTest::addColumn<ActionLook>("look");
        const Prepare nothing = [](AppDelegate &) {};
        const auto row = [](const char *name, const char *control, const Prepare &prepare, const ActionLook &look) {
            QTest::newRow(name) << QString::fromLatin1(control) << prepare << look;
        };

        row("step slider", "speedS", nothing, [](Fixture &f) { return f.controller->myScroll->speedInt(); });
        row("smoothness slider", "smoothS", nothing, [](Fixture &f) { return f.controller->myScroll->smoothFloat(); });
        row("transparency slider", "transS", nothing, [](Fixture &f) { return f.controller->transD->text(); });
        row(
            "play/pause button", "playPauseButton",
            [](AppDelegate &c) { c.myScroll->setText(QStringLiteral("A line")); },
            [](Fixture &f) { return int(f.controller->myScroll->state()); });
        row(
            "restart button", "restartButton",
            [](AppDelegate &c) { c.documentView->setPlainText(QStringLiteral("The new script")); },
            [](Fixture &f) { return f.controller->myScroll->text(); });
        // The look asks for 20 and not for the typed 25, so the row passes only if typing reaches
        // the guard. A field that merely accepted the digits would show 25 and read false before
        // and after.
        row("vertical step field", "scrollCount", nothing,
            [](Fixture &f) { return f.controller->scrollCount->text() == QLatin1String("20"); });
        row("roll speed stepper", "scrollSpeed", nothing, [](Fixture &f) { return f.controller->scrollCount->text(); });
        row("roll button", "toggleVerticalButton", nothing, [](Fixture &f) { return bool(f.controller->scrollTimer); });
        row("ruler button", "rulerButton", nothing,
            [](Fixture &f) { return f.controller->documentView->isRulerVisible(); });
        row("capture drawer button", "toggleCaptureDrawerButton", nothing,
            [](Fixture &f) { return f.controller->vcrDrawerOpen; });
        row("teleprompter drawer button", "toggleTeleprompterDrawerButton", nothing,
            [](Fixture &f) { return f.controller->teleDrawerOpen; });
        // The saving folder is checked in the preparation, so an alert from that check is already
        // in the count taken before the click. The click has to add one of its own.
        row(
            "RECORD button", "recordButton", [](AppDelegate &c) { c.checkSavingFolder(); },
            [](Fixture &f) { return f.test.alerts->shown.size(); });
        row("apply devices button", "activeButton", nothing, [](Fixture &f) { return f.controller->vcrDrawerOpen; });
        row("saving folder button", "outfolderButton", nothing,
            [](Fixture &f) { return f.test.dialogs->requests.size(); });
        row("camera pop-up", "vDevicesPop", listDevice(MediaKind::Video),
            [](Fixture &f) { return f.store->stringForKey(SettingKey::VideoName).value_or(QString()); });
        row("microphone pop-up", "aDevicesPop", listDevice(MediaKind::Audio),
            [](Fixture &f) { return f.store->stringForKey(SettingKey::AudioName).value_or(QString()); });
        row("select font button", "selectFontButton", nothing,
            [](Fixture &f) { return f.controller->myFontPanel && f.controller->myFontPanel->isVisible(); });
        row("fonts button", "fontsButton", nothing, [](Fixture &f) { return f.controller->fontPress; });
        row("colours button", "colorsButton", nothing, [](Fixture &f) { return f.controller->colorPress; });
        // The well is set to blue first. With its colour equal to the current font colour,
        // applying it would change nothing and the row could not tell a wired button from a dead
        // one.
        row(
            "apply colour button", "applyColorButton", [](AppDelegate &c) { c.fontColorWell->setColor(Qt::blue); },
            [](Fixture &f) { return f.controller->fontColor.value_or(QColor()); });
        row("save font button", "saveFontB", nothing, [](Fixture &f) { return f.test.log->lines.size(); });
        // The panel has to be open before it can be cancelled. The look requires that it exists
        // and is hidden, so it reads false until the button has closed it.
        row(
            "cancel font button", "cancelFontButton", [](AppDelegate &c) { c.selectFont(); },
            [](Fixture &f) { return f.controller->myFontPanel && !f.controller->myFontPanel->isVisible(); });
    }

    void controlsSendTheirActions()
    {
        QFETCH(QString, control);
        QFETCH(Prepare, prepare);
        QFETCH(ActionLook, look);
        Fixture f(laterRunStore());
        prepare(*f.controller);
        // Taken after the preparation, so that a change made by the preparation itself is not
        // credited to the control.
        const QVariant before = look(f);
        QVERIFY(useControl(controlNamed(*f.controller, control)));
        QVERIFY2(look(f) != before, qPrintable(before.toString()));
    }

    void quitMenuGoesThroughTheTermination()
    {
        Fixture f(laterRunStore());
        f.controller->menus->quit->trigger();
        QCOMPARE(f.test.termination->requests, 1);
    }

    void terminationRunsOnce()
    {
        Fixture f(laterRunStore());
        f.controller->applicationWillTerminate();
        QCOMPARE(Preferences(f.path).integerForKey(SettingKey::VerticalSpeed), 2); // absent: the first-run step
        // A mark for the second termination: the controller still holds 2, so another save would
        // write that over the 9. The 9 is synchronised to the file because the check below reads
        // it from there.
        f.store->setInteger(SettingKey::VerticalSpeed, 9);
        f.store->synchronize();
        f.controller->applicationWillTerminate();
        QCOMPARE(Preferences(f.path).integerForKey(SettingKey::VerticalSpeed), 9);
    }
};

QTEST_MAIN(TestController)
#include "test_controller.moc"
