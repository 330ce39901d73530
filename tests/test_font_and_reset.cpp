// The teleprompter's font and colour selection, the two panel toggles and
// the Reset menu.
#include "app/app_delegate.h"
#include "app/archive_codec.h"
#include "document/my_doc_view.h"
#include "platform/preferences.h"
#include "platform/window_frames.h"
#include "support/controller_fixture.h"
#include "support/document_facts.h"
#include "support/test_platform.h"
#include "teleprompter/color_well.h"
#include "teleprompter/font_panel.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QColorDialog>
#include <QFile>
#include <QFontDatabase>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using Fixture = ControllerFixture;
using Values = QMap<QString, QString>;

namespace {

const QString kAlphaMessage = QStringLiteral("Lower Alpha Level Reminder");
// Compared with the alert letter for letter, including the double space before "teleprompter" and
// the line breaks.
const QString kAlphaText = QStringLiteral(
    "You are reaching this alert because you selected a color for  teleprompter font color with transparency "
    "less than 20%.\nYou would experience some difficulty on displaying if the transparency set too low. This "
    "is just an alert only, actually you can using ANY alpha level, even the full transparent 0%.\n");

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A stored value in its text form, "-" when absent.
QString storedText(const Preferences &store, const QString &name)
{
    // The table of settings gives the type under which a name is stored, so one text comparison
    // serves them all: the integer 73 becomes "73", and the bytes of "bookmark" become
    // "626f6f6b6d61726b".
    for (const SettingEntry &entry : kSettings) {
        if (QLatin1String(entry.name) != name)
            continue;
        if (!store.contains(entry.key))
            return QStringLiteral("-");
        switch (entry.kind) {
        case SettingKind::Integer:
            return QString::number(store.integerForKey(entry.key));
        case SettingKind::Float:
            return QString::number(store.floatForKey(entry.key));
        case SettingKind::String:
            return store.stringForKey(entry.key).value_or(QString());
        case SettingKind::Data:
            return QString::fromLatin1(store.dataForKey(entry.key).toHex());
        }
    }
    // A misspelt name in a table of expected values gives this text, and the comparison fails
    // instead of passing as an absent value.
    return QStringLiteral("no such key");
}

// A later run that remembered devices, a folder and the choices that the
// resets must not touch.
void rememberedState(Preferences &s)
{
    // Both alert flags start at 1, so a reset that clears them can be told from one that leaves
    // them. The camera's number and name come back in the log line "before 3-Cam".
    s.setInteger(SettingKey::Iphone, 1);
    s.setInteger(SettingKey::Alpha, 1);
    s.setInteger(SettingKey::VideoNumber, 3);
    s.setString(SettingKey::VideoName, QStringLiteral("Cam"));
    s.setInteger(SettingKey::AudioNumber, 2);
    s.setString(SettingKey::AudioName, QStringLiteral("Mic"));
    s.setData(SettingKey::Data, QByteArray("bookmark"));
    s.setInteger(SettingKey::FirstTime, 1);
    s.setInteger(SettingKey::Tip, 1);
    s.setInteger(SettingKey::Dock, 0);
}

// A family other than `family` with at least one typeface.
std::optional<std::pair<QString, QString>> otherFace(const QString &family)
{
    // Returns the first suitable family with the last of its styles, or nothing where no other
    // family is installed. The tests that need a change of font then skip.
    for (const QString &candidate : QFontDatabase::families()) {
        const QStringList styles = QFontDatabase::styles(candidate);
        if (candidate != family && !QFontDatabase::isPrivateFamily(candidate) && !styles.isEmpty())
            return std::pair{candidate, styles.last()};
    }
    return std::nullopt;
}

} // namespace

// Each test builds a fixture with its own controller, settings file and recorders for alerts,
// sounds, log lines and quit requests. The tests act on the controller as the interface would,
// then check its fields, the windows and the settings file read again. The colour and font panels
// are the exception, being shared by the whole process, so init() hides them between tests.
class TestFontAndReset : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so a panel
    // left open by one row is closed for the next.
    void init()
    {
        // The panels are shared by every controller of the process.
        sharedColorPanel()->hide();
        FontPanel::sharedFontPanel()->hide();
    }

    void colourAndLowAlphaReminder_data()
    {
        QTest::addColumn<double>("alpha");
        QTest::addColumn<bool>("suppressedBefore");
        QTest::addColumn<bool>("alertsReset");
        QTest::addColumn<bool>("boxTicked");
        QTest::addColumn<bool>("reminded");
        QTest::addColumn<qint64>("alphaAlert");

        // The reminder's limit lies between this row and the one with 0.21: an alpha of 0.2 still
        // reminds.
        QTest::newRow("alpha 0.2 reminds") << 0.2 << false << false << false << true << qint64(0);
        QTest::newRow("box ticked suppresses") << 0.2 << false << false << true << true << qint64(1);
        QTest::newRow("alpha 0.21 does not") << 0.21 << false << false << false << false << qint64(0);
        // Even a fully transparent colour brings no reminder once the flag is 1, and the flag
        // stays 1.
        QTest::newRow("suppressed: none") << 0.0 << true << false << false << false << qint64(1);
        QTest::newRow("suppressed, alerts reset") << 0.1 << true << true << false << true << qint64(0);
    }

    void colourAndLowAlphaReminder()
    {
        QFETCH(double, alpha);
        QFETCH(bool, suppressedBefore);
        QFETCH(bool, alertsReset);
        QFETCH(bool, boxTicked);
        QFETCH(bool, reminded);
        QFETCH(qint64, alphaAlert);

        // The remembered flag is put into the settings text before the controller is made, so the
        // controller has to read it at its start, as the next check confirms.
        Fixture f(laterRunStore(suppressedBefore ? "iAlpha=1\n" : ""));
        AppDelegate &c = *f.controller;
        QCOMPARE(c.alphaAlert, suppressedBefore ? 1 : 0);
        if (alertsReset)
            c.resetAllAlerts();
        // The answer must wait in the queue before the colour is applied, as the reminder is
        // answered from it. Its second part is the state of the "do not show again" box. Rows
        // without a reminder leave it unused.
        f.test.alerts->answers.push_back({kAlertFirstButtonReturn, boxTicked});
        // Opens the colour panel, so that the last check shows it being closed by applying the
        // colour.
        c.colorspress();
        const QColor colour = QColor::fromRgbF(0.1f, 0.6f, 0.3f, float(alpha));
        c.fontColorWell->setColor(colour);

        c.changeFontColor(c.fontColorWell);

        QCOMPARE(f.test.alerts->shown.size(), reminded ? 1 : 0);
        if (reminded) {
            const AlertRequest &alert = f.test.alerts->shown.first();
            QCOMPARE(alert.messageText, kAlphaMessage);
            QCOMPARE(alert.informativeText, kAlphaText);
            QVERIFY(alert.buttons.isEmpty());
            QVERIFY(alert.showsSuppressionButton);
            // Reading the file through a new Preferences object shows that the choice was written
            // out, not just kept in the controller.
            QCOMPARE(Preferences(f.path).integerForKey(SettingKey::Alpha), alphaAlert);
        }
        QCOMPARE(c.alphaAlert, alphaAlert);
        // The colour is applied whether or not the reminder came: it must reach the controller,
        // the settings file and the scrolling line with its alpha unchanged.
        QCOMPARE(c.fontColor.value_or(QColor()), colour);
        QCOMPARE(decodeColor(Preferences(f.path).dataForKey(SettingKey::FontColor)).value_or(QColor()), colour);
        QCOMPARE(c.myScroll->useColor(), colour);
        QVERIFY(!sharedColorPanel()->isVisible());
    }

    void colourWellFollowsThePanel()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        QColorDialog *panel = sharedColorPanel();
        QVERIFY(panel->testOption(QColorDialog::ShowAlphaChannel));
        QCOMPARE(c.fontColorWell->color(), QColor(Qt::red));

        // A click on the well opens the panel and hands it the well's colour. From then on the
        // colour goes the other way, from panel to well, for as long as the panel is visible.
        QTest::mouseClick(c.fontColorWell, Qt::LeftButton);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->currentColor(), QColor(Qt::red));
        const QColor chosen(0, 0, 255, 128);
        panel->setCurrentColor(chosen);
        QCOMPARE(c.fontColorWell->color(), chosen);

        // Once the panel is hidden the well keeps its colour.
        c.changeFontColor();
        QCOMPARE(c.myScroll->useColor(), chosen);
        // The panel is shared, so a change made to it after closing must not reach a well that no
        // longer has it open.
        panel->setCurrentColor(Qt::green);
        QCOMPARE(c.fontColorWell->color(), chosen);
    }

    void togglesOnlyResetAfterAnotherClose_data()
    {
        QTest::addColumn<bool>("fonts");
        QTest::newRow("colours: apply, press, press") << false;
        QTest::newRow("fonts: cancel, press, press") << true;
    }

    // The flag, not the panel's visibility, decides what a press does. It goes 0 to 1 and the
    // panel opens; closing by applying or cancelling leaves it at 1; the next press only takes it
    // back to 0; the one after opens the panel again.
    void togglesOnlyResetAfterAnotherClose()
    {
        QFETCH(bool, fonts);
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        // The two panels are of unrelated types, and the cast gives the conditional expression the
        // common type it needs.
        QWidget *panel = fonts ? static_cast<QWidget *>(FontPanel::sharedFontPanel()) : sharedColorPanel();
        // A reference, so that each check below reads the controller's present value.
        qint32 &flag = fonts ? c.fontPress : c.colorPress;
        const auto press = [&] { fonts ? c.fontspress() : c.colorspress(); };

        press();
        QCOMPARE(flag, 1);
        QVERIFY(panel->isVisible());
        if (fonts) {
            // The document's font button offers everything the panel has, under no title, unlike
            // the teleprompter's selection in fontSelectionPanel().
            QCOMPARE(c.fullFont, 1);
            QCOMPARE(FontPanel::sharedFontPanel()->validModes(), FontPanel::kAllModes);
            QVERIFY(FontPanel::sharedFontPanel()->windowTitle().isEmpty());
            c.cancelFontSetting();
        } else {
            c.fontColorWell->setColor(Qt::blue);
            c.changeFontColor();
        }
        QVERIFY(!panel->isVisible());
        QCOMPARE(flag, 1);

        press();
        QCOMPARE(flag, 0);
        QVERIFY(!panel->isVisible());

        press();
        QCOMPARE(flag, 1);
        QVERIFY(panel->isVisible());
        press();
        QCOMPARE(flag, 0);
        QVERIFY(!panel->isVisible());
    }

    void fontSelectionPanel()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        // Starts from the state the other font button leaves, to show that selectFont() sets it
        // back to 0 itself.
        c.fullFont = 1;

        c.selectFont();

        FontPanel *panel = c.myFontPanel;
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(c.fullFont, 0);
        QCOMPARE(panel->windowTitle(), QStringLiteral("Please select display font for teleprompt scroll"));
        // The recorder window of a later run is at x 150 and 500 wide, so the panel's left edge at
        // 650 touches its right edge, at the same y of 400.
        QCOMPARE(frameOf(panel), QRectF(150 + 500, 400, 457, 340));
        QVERIFY(panel->windowFlags().testFlag(Qt::CustomizeWindowHint));
        // With no close button in the title bar, the panel is left to the controls in its
        // accessory view.
        QVERIFY(!panel->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(panel->accessoryView(), c.fontView);
        QVERIFY(c.fontView->isVisibleTo(panel));
        QCOMPARE(panel->validModes(), quint32(5));
        QCOMPARE(c.validModesForFontPanel(panel), quint32(5));
    }

    // Follows one font choice through preview, cancel and save. The preview changes the font at
    // once, cancelling closes the panel without taking the preview back or storing it, and saving
    // stores it and starts the line again.
    void fontPreviewCancelAndSave()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        // The size the line should have: 80% of its height, turned from pixels into points. A
        // height of 70 pixels at 96 dpi gives 56 pixels, or 42 points.
        const auto lineSize = [&] { return 0.8 * c.myScroll->height() * 72.0 / c.myScroll->logicalDpiY(); };
        QVERIFY(c.myFont0);
        const std::optional<std::pair<QString, QString>> first = otherFace(c.myFont0->family());
        if (!first)
            QSKIP("a second font family is needed");
        // Kept to show after cancelling that neither the preview nor the cancel wrote to the
        // settings.
        const QByteArray storedBefore = Preferences(f.path).dataForKey(SettingKey::Font0);
        // The document view reports its selection, as when the user clicks in it.
        c.documentView->setPlainText(QStringLiteral("script"));
        c.documentView->moveCursor(QTextCursor::End);

        c.selectFont();
        QVERIFY(c.myFontPanel->chooseFamily(first->first));
        QVERIFY(c.myFontPanel->chooseTypeface(first->second));
        QCOMPARE(c.myFont0->family(), first->first);
        QCOMPARE(c.myScroll->useFont().family(), first->first);
        QCOMPARE(c.myScroll->useFont().pointSizeF(), lineSize());

        // A size chosen in the panel reaches the font, never the line.
        c.myFontPanel->chooseSize(97);
        QCOMPARE(c.myFont0->pointSizeF(), 97.0);
        QCOMPARE(c.myScroll->useFont().pointSizeF(), lineSize());

        c.cancelFontSetting();
        QVERIFY(!c.myFontPanel->isVisible());
        QCOMPARE(c.myFont0->family(), first->first);
        QCOMPARE(c.myScroll->useFont().family(), first->first);
        QCOMPARE(Preferences(f.path).dataForKey(SettingKey::Font0), storedBefore);

        c.reStartScroll();
        const double startX = c.myScroll->point().x();
        // Three steps by hand move the line left of its start, so that its return to `startX`
        // after saving means something.
        for (int i = 0; i < 3; ++i)
            c.myScroll->moveText();
        QVERIFY(c.myScroll->point().x() < startX);
        c.myScroll->playPauseIT();

        // The position and the state checked below come from this call: the line is back at its
        // start and moving, although playPauseIT() was called just before.
        c.saveCurrentFont(c.saveFontB);

        QVERIFY(!c.myFontPanel->isVisible());
        QVERIFY(decodeFont(Preferences(f.path).dataForKey(SettingKey::Font0)) == c.myFont0);
        QCOMPARE(f.test.log->lines.last(), QStringLiteral("font=") + c.myFont0->toString());
        QCOMPARE(c.myScroll->useFont().family(), first->first);
        QCOMPARE(c.myScroll->useFont().pointSizeF(), lineSize());
        QCOMPARE(c.myScroll->state(), scrollView::State::Moving);
        QCOMPARE(c.myScroll->point().x(), startX);
    }

    void fullPanelActsOnTheDocument()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        const std::optional<std::pair<QString, QString>> face = otherFace(c.documentView->currentFont().family());
        if (!face)
            QSKIP("a second font family is needed");
        // Opens and closes the teleprompter's font panel first, so that the shared panel was last
        // used for the other target. The font button must then turn it to the document.
        c.selectFont();
        c.cancelFontSetting();
        // A copy, not a reference, as the comparison at the end would otherwise compare the font
        // with itself.
        const QFont teleprompterFont = *c.myFont0;
        c.documentView->setPlainText(QStringLiteral("script"));
        c.documentView->selectAll();

        c.fontspress();
        QVERIFY(FontPanel::sharedFontPanel()->chooseFamily(face->first));

        QCOMPARE(c.documentView->currentFont().family(), face->first);
        QCOMPARE(*c.myFont0, teleprompterFont);
    }

    // Each row names a command, the stored values expected after it, and its beeps, alerts, log
    // lines and quit requests. A value listed with its old content shows that the command left it
    // alone.
    void resetCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Values>("written");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<bool>("defaultFrames");
        QTest::addColumn<QStringList>("alerts");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("quits");

        // The default frames, written by the two commands that put the windows back.
        const Values frames{{"iDoc-x", "530"},  {"iDoc-y", "205"},  {"iDoc-w", "800"},   {"iDoc-h", "306"},
                            {"iTele-x", "100"}, {"iTele-y", "130"}, {"iTele-w", "1230"}, {"iTele-h", "70"},
                            {"iVCR-x", "100"},  {"iVCR-y", "420"},  {"iVCR-w", "426"},   {"iVCR-h", "364"}};
        // Some of the frame values a later run starts with, which must survive the commands that
        // do not touch windows.
        const Values laterFrames{{"iVCR-x", "150"}, {"iVCR-w", "500"}, {"iDoc-x", "300"}, {"iTele-w", "640"}};

        // Only the first-run mark, the devices and the folder are cleared here; the frames and
        // both alert flags keep their values. The mark of 0 makes the next start set the rest, as
        // nextStartAfterNewAppResetIsAFirstRun() shows.
        Values newApp{{"firstTimeRunning", "0"},
                      {"iVideoNumber", "100"},
                      {"iVideoName", "no devices"},
                      {"iAudioNumber", "100"},
                      {"iAudioName", "no devices"},
                      {"iData", "-"},
                      {"iIphone", "1"},
                      {"iAlpha", "1"}};
        newApp.insert(laterFrames);
        QTest::newRow("as a new app") << "resetAsNewApp" << newApp << 0 << false << QStringList{"Reset as a New App"}
                                      << QStringList{"before 3-Cam", "aftre 100-no devices"} << 1;

        // The counterpart of the row above: steps, frames and alert flags go back to their
        // defaults at once, while the camera and the folder are kept and the app goes on running.
        Values settings{
            {"firstTimeRunning", "1"}, {"iStep", "50"}, {"iTrans", "0.2"},     {"iSmooth", "0.01"},
            {"iIphone", "0"},          {"iAlpha", "0"}, {"iVideoNumber", "3"}, {"iData", "626f6f6b6d61726b"}};
        settings.insert(frames);
        QTest::newRow("all user settings")
            << "resetAllUsersettings" << settings << 3 << true << QStringList{} << QStringList{} << 0;

        // The step of 73 comes from the later run's settings and shows that only the two alert
        // flags were changed.
        Values alerts{{"iIphone", "0"}, {"iAlpha", "0"}, {"firstTimeRunning", "1"}, {"iStep", "73"}};
        alerts.insert(laterFrames);
        QTest::newRow("all alerts") << "resetAllAlerts" << alerts << 0 << false << QStringList{} << QStringList{} << 0;

        Values positions{{"iIphone", "1"}, {"iStep", "73"}};
        positions.insert(frames);
        QTest::newRow("window positions")
            << "resetDefaultPosition" << positions << 1 << true << QStringList{} << QStringList{} << 0;

        Values tips{{"iIphone", "1"}, {"iAlpha", "1"}, {"iStep", "73"}};
        tips.insert(laterFrames);
        QTest::newRow("welcome tips") << "resetAllTips" << tips << 0 << false << QStringList{} << QStringList{} << 0;
    }

    void resetCommands()
    {
        QFETCH(QString, command);
        QFETCH(Values, written);
        QFETCH(int, beeps);
        QFETCH(bool, defaultFrames);
        QFETCH(QStringList, alerts);
        QFETCH(QStringList, log);
        QFETCH(int, quits);

        Fixture f(laterRunStore(), rememberedState);
        AppDelegate &c = *f.controller;
        // The start of the controller may itself beep or log, so the counts are taken now and only
        // what the command adds is compared.
        const int beepsBefore = f.test.sound->beeps;
        const qsizetype logBefore = f.test.log->lines.size();

        // Calls the command by its name, passing a null sender. An unknown name or a different
        // parameter makes the call return false, and the test stops here.
        QVERIFY(QMetaObject::invokeMethod(&c, command.toLatin1().constData(), Q_ARG(QObject *, nullptr)));

        const Preferences reread(f.path);
        // The key is added to both sides so that a failure tells which setting was wrong.
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            QCOMPARE(storedText(reread, it.key()) + " " + it.key(), it.value() + " " + it.key());
        // These three settings must outlast every one of the commands, including the reset to a
        // new app.
        const Values untouched{{"firstTime", "1"}, {"iTip", "1"}, {"iDock", "0"}};
        for (auto it = untouched.cbegin(); it != untouched.cend(); ++it)
            QCOMPARE(storedText(reread, it.key()), it.value());
        QCOMPARE(f.test.sound->beeps - beepsBefore, beeps);
        QStringList shown;
        for (const AlertRequest &alert : f.test.alerts->shown)
            shown.append(alert.messageText);
        // The new-app row queues no answer for its confirmation, so its quit request depends on
        // the test alerts accepting by default.
        QCOMPARE(shown, alerts);
        QCOMPARE(f.test.log->lines.mid(logBefore), log);
        QCOMPARE(f.test.termination->requests, quits);
        QCOMPARE(frameOf(c.VCRWindow), defaultFrames ? QRectF(100, 420, 426, 364) : QRectF(150, 400, 500, 380));
        if (defaultFrames) {
            QCOMPARE(frameOf(c.textWindow), QRectF(530, 205, 800, 306));
            QCOMPARE(frameOf(c.scrollDadWindow), QRectF(100, 130, 1230, 70));
            // The content minimum, as far as the default frame leaves room for it.
            QCOMPARE(c.VCRWindow->minimumSize(), QSize(426, 364).boundedTo(c.VCRWindow->size()));
        }
    }

    void cancelledNewAppResetChangesNothing()
    {
        Fixture f(laterRunStore(), rememberedState);
        AppDelegate &c = *f.controller;
        // The second button is Cancel, as the check of the button list below shows.
        f.test.alerts->answers.push_back({kAlertSecondButtonReturn, false});
        const QByteArray before = fileContents(f.path);
        const qsizetype logBefore = f.test.log->lines.size();

        c.resetAsNewApp();

        const AlertRequest &alert = f.test.alerts->shown.last();
        QCOMPARE(alert.informativeText,
                 QStringLiteral("The app will quit and all settings of the app will be reset to default, including "
                                "the file saving folder and devices list too. The app will behave as if it is just "
                                "downloaded from the App Store.\n"));
        QCOMPARE(alert.buttons, QStringList({"Reset", "Cancel"}));
        // Comparing the whole file, byte for byte, also catches a change to a setting that no test
        // names.
        QCOMPARE(fileContents(f.path), before);
        QCOMPARE(f.test.log->lines.size(), logBefore);
        QCOMPARE(f.test.termination->requests, 0);
    }

    void nextStartAfterNewAppResetIsAFirstRun()
    {
        // Declared outside the block because the contents must outlive the first fixture, which is
        // gone before the second one starts.
        QByteArray afterQuit;
        {
            Fixture f(laterRunStore(), rememberedState);
            AppDelegate &c = *f.controller;
            // Runs the controller's last step when the quit is requested, so that whatever it
            // saves on quitting is in the file that is read next. It must not undo the reset.
            f.test.termination->then = [&] { c.applicationWillTerminate(); };
            c.resetAsNewApp();
            afterQuit = fileContents(f.path);
        }
        Fixture next(afterQuit);
        const Preferences &s = *next.store;
        QCOMPARE(next.test.sound->beeps, 1);
        // The first-run mark has gone from 0 to 1, and step, frames and alert flags have their
        // defaults, though the reset itself left them alone. The last three values show what even
        // a new first run keeps.
        const Values expected{
            {"firstTimeRunning", "1"}, {"iStep", "50"}, {"iVCR-x", "100"}, {"iAlpha", "0"}, {"iIphone", "0"},
            {"iVideoNumber", "100"},   {"iData", "-"},  {"iTip", "1"},     {"iDock", "0"},  {"firstTime", "1"}};
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(storedText(s, it.key()) + " " + it.key(), it.value() + " " + it.key());
    }

    void welcomeTipsAppend()
    {
        Fixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        // Any text already there would end up in `once` and in the marker taken from its
        // beginning.
        c.documentView->clear();
        c.resetAllTips();
        const QString once = c.documentView->toPlainText();
        // The first 30 characters, without the placeholder a picture leaves in plain text, serve
        // as a marker to count how often the welcome text occurs.
        const QString welcome = QString(once).remove(QChar::ObjectReplacementCharacter).trimmed().left(30);
        QVERIFY(!welcome.isEmpty());

        c.resetAllTips();

        const QString twice = c.documentView->toPlainText();
        // The second welcome is added after the first: the old text remains as the beginning, and
        // marker and picture are each found twice.
        QVERIFY(twice.startsWith(once));
        QCOMPARE(twice.count(welcome), 2);
        QCOMPARE(pictureCount(*c.documentView->document()), 2);
        // The teleprompter shows one line, so it gets the document's text with a space for each
        // line break, and showing the tips leaves it stopped.
        QCOMPARE(c.myScroll->text(), QString(twice).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        QCOMPARE(c.myScroll->state(), scrollView::State::Stopped);
    }
};

// These tests open real windows and panels, so they need a full widget application.
QTEST_MAIN(TestFontAndReset)
#include "test_font_and_reset.moc"
