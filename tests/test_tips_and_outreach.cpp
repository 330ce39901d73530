// The maker's panel: the tips window at start and the info and outreach commands.
#include "app/app_delegate.h"
#include "app/menu_set.h"
#include "panel/ambrel_qx_panel.h"
#include "panel/outreach_config.h"
#include "panel/outreach_texts.h"
#include "platform/preferences.h"
#include "support/controller_fixture.h"
#include "support/test_platform.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSysInfo>
#include <QTest>

using Fixture = ControllerFixture;

namespace {

// A later run whose tips state is `tipState` (absent when negative).
Fixture laterRun(qint64 tipState)
{
    // The state goes in as settings, not as stored text. laterRun(0) gives a run that opens the
    // tips window at start, laterRun(1) one that keeps it shut while another command is tested.
    return Fixture(laterRunStore(), [tipState](Preferences &store) {
        store.setInteger(SettingKey::FirstTime, 1);
        if (tipState >= 0)
            store.setInteger(SettingKey::Tip, tipState);
    });
}

// Subject and body of a mailto: URL, decoded.
QPair<QString, QString> subjectAndBody(const QUrl &url)
{
    // The query is split while still encoded, so an ampersand inside a subject or body, written
    // %26 there, cannot be taken for a separator. Without a '?' indexOf gives -1, the whole URL is
    // searched and both strings stay empty.
    const QByteArray query = url.toEncoded().mid(url.toEncoded().indexOf('?') + 1);
    QString subject, body;
    for (const QByteArray &part : query.split('&')) {
        // The names are matched in capitals, and 8 and 5 are the lengths of "SUBJECT=" and
        // "BODY=". A query with lower-case names would leave both results empty.
        if (part.startsWith("SUBJECT="))
            subject = QUrl::fromPercentEncoding(part.mid(8));
        else if (part.startsWith("BODY="))
            body = QUrl::fromPercentEncoding(part.mid(5));
    }
    return {subject, body};
}

// A fixed system name keeps the expected mail URLs the same on every machine. Its slash, spaces,
// comma and parentheses also show which characters the encoding changes and which it keeps.
const QString kOs = QStringLiteral("Debian GNU/Linux 12 (bookworm), kernel 6.1.0");

} // namespace

// Qt Test runs each private slot as a test and, where a slot of the same name ending in _data
// exists, once for each of its rows. Tests that need the controller build their own Fixture, so
// stored settings, alerts and opened URLs do not carry over from one row to the next.
class TestTipsAndOutreach : public QObject
{
    Q_OBJECT

private slots:
    void tipsAtStart_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<qint64>("tipState"); // -1: not stored
        QTest::addColumn<bool>("opens");
        QTest::newRow("first start") << QByteArray() << qint64(-1) << false;
        // The stored number says "do not show again": 0 opens the window at start and 1 keeps it
        // shut.
        QTest::newRow("box cleared") << laterRunStore("firstTime=1\niTip=0\n") << qint64(0) << true;
        QTest::newRow("box ticked") << laterRunStore("firstTime=1\niTip=1\n") << qint64(1) << false;
    }
    void tipsAtStart()
    {
        QFETCH(QByteArray, store);
        QFETCH(qint64, tipState);
        QFETCH(bool, opens);
        Fixture f(store);
        ambrelQXpanel &p = *f.controller->panel;

        QCOMPARE(f.store->integerForKey(SettingKey::FirstTime), 1);
        // On a first start nothing was stored, so -1 in the row turns into an expected 1: the
        // setting must read as "do not show", which agrees with the window staying shut.
        QCOMPARE(f.store->integerForKey(SettingKey::Tip), tipState < 0 ? 1 : tipState);
        QCOMPARE(p.tipWindow->isVisible(), opens);
        if (!opens)
            return;
        QCOMPARE(p.picCount->text(), QStringLiteral("1 of 1"));
        QCOMPARE(p.tipText->text(), welcomeTipText());
        QVERIFY(!p.tipImage->pixmap().isNull());
        QVERIFY(!p.tipButton->isChecked());
    }

    void tipsWindowShowsItsWholeText_data()
    {
        QTest::addColumn<int>("copies"); // of the welcome text
        QTest::newRow("welcome text") << 1;
        QTest::newRow("ten times as long") << 10;
    }
    void tipsWindowShowsItsWholeText()
    {
        QFETCH(int, copies);
        Fixture f = laterRun(0);
        ambrelQXpanel &p = *f.controller->panel;
        // Sizes are only worth measuring once the window is on screen. The text is replaced after
        // that, so the layout has to follow a change in a window already open.
        QVERIFY(QTest::qWaitForWindowExposed(p.tipWindow));
        p.tipText->setText(welcomeTipText().repeated(copies));

        // The walk up the parents stops at the nearest scroll area or at the top. The test
        // therefore holds for a tips window with or without one, as long as the whole text can be
        // reached.
        QScrollArea *scroll = nullptr;
        for (QWidget *w = p.tipText->parentWidget(); w && !scroll; w = w->parentWidget())
            scroll = qobject_cast<QScrollArea *>(w);
        // The label gets the height its wrapped text needs, and its last
        // line is in view, at once or once scrolled to the end.
        QTRY_VERIFY(p.tipText->height() >= p.tipText->heightForWidth(p.tipText->width()));
        // The scroll bar's maximum follows from the label's height, so it is read only after that
        // height has settled.
        if (scroll)
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QWidget *visible = scroll ? scroll->viewport() : p.tipWindow;
        // The point just under the label's last row is mapped into the visible area. A label 900
        // high in a viewport of 300, scrolled by 600, gives 300, which still fits; a clipped last
        // line would give more.
        const int bottom = p.tipText->mapTo(visible, QPoint(0, p.tipText->height())).y();
        QVERIFY2(bottom <= visible->height(), qPrintable(QStringLiteral("%1 > %2").arg(bottom).arg(visible->height())));
    }

    void taskbarBoxShowsTheStateAtStart_data()
    {
        // All three rows expect the same outcome. A stored iDock=0 does not carry over into the
        // next run: the box is ticked again and no window has been told to leave the taskbar.
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("never switched") << QByteArray();
        QTest::newRow("switched off last run") << QByteArray("iDock=0\n");
        QTest::newRow("switched on last run") << QByteArray("iDock=1\n");
    }
    void taskbarBoxShowsTheStateAtStart()
    {
        QFETCH(QByteArray, stored);
        Fixture f(laterRunStore("firstTime=1\niTip=1\n" + stored));
        f.controller->applicationDidFinishLaunching();
        // Every window starts in the taskbar, and the box says so.
        QVERIFY(f.controller->panel->dockButton->isChecked());
        QVERIFY(f.test.windowHints->skipTaskbar.isEmpty());
    }

    void welcomeTextEndsWithTheSignature()
    {
        // Only the opening and the signature are pinned, so the wording between them can change
        // without touching this test.
        const QString text = welcomeTipText();
        QVERIFY(text.startsWith(QStringLiteral("Welcome to Vellicue Pro!\n\nPlease click the Start Scrolling")));
        QVERIFY(text.endsWith(QStringLiteral("Thank you for using Vellicue Pro and other ambrelQX's app!\n"
                                             "ambrelQX\nPortland, Oregon\n")));
    }

    void nextAndPreviousStayOnTheOnlyPage()
    {
        Fixture f = laterRun(0);
        ambrelQXpanel &p = *f.controller->panel;
        // The second step starts from what the first one left behind, so a page count that drifted
        // to 2 or 0 would show up in either direction.
        for (void (ambrelQXpanel::*step)() : {&ambrelQXpanel::tipNext, &ambrelQXpanel::tipPreverious}) {
            (p.*step)();
            QCOMPARE(p.demoCount, 1);
            QCOMPARE(p.picCount->text(), QStringLiteral("1 of 1"));
            QCOMPARE(p.tipText->text(), welcomeTipText());
        }
    }

    void checkBoxAndClosingStoreTheState()
    {
        Fixture f = laterRun(0);
        ambrelQXpanel &p = *f.controller->panel;

        // Closing untouched writes back what was loaded at start.
        f.store->setInteger(SettingKey::Tip, 7);
        // Neither state of the box gives 7. Reading 0 afterwards proves that closing wrote the
        // value held by the panel and did not merely leave the store alone.
        QVERIFY(p.tipWindow->close());
        QCOMPARE(f.store->integerForKey(SettingKey::Tip), 0);

        p.showEasyStartTip();
        // A check box reacts only to clicks on its indicator or label, and the middle of a wide
        // one may lie outside both. Four pixels from the left edge hits the indicator.
        QTest::mouseClick(p.tipButton, Qt::LeftButton, {}, QPoint(4, p.tipButton->height() / 2));
        QVERIFY(p.tipButton->isChecked());
        // The member and the store must both follow the click at once, before the window closes,
        // so the choice does not depend on how the window is left.
        QCOMPARE(p.neverTip, 1);
        QCOMPARE(f.store->integerForKey(SettingKey::Tip), 1);
        // The menu command reopens it with the box as stored.
        p.tipWindow->close();
        // A stored 1 holds back the window at start only; asked for from the menu, it opens all
        // the same.
        f.controller->menus->showTips->trigger();
        QVERIFY(p.tipWindow->isVisible());
        QVERIFY(p.tipButton->isChecked());
    }

    void versionTexts()
    {
        const QString version = versionText(QStringLiteral("3.7"), QStringLiteral("12"));
        QCOMPARE(version, QStringLiteral("3.7.12"));
        QCOMPARE(versionLabelText(version), QStringLiteral("Vellicue Pro v3.7.12"));
        QCOMPARE(vcrWindowTitle(version), QStringLiteral("Vellicue Pro v3.7.12  |  VCR Window"));

        Fixture f;
        const ambrelQXpanel &p = *f.controller->panel;
        // The expected texts are built from the version the program carries, so this half needs no
        // change when the version does. It checks that the label and the window title both go
        // through the functions tested above.
        QCOMPARE(p.appVersion, builtVersionText());
        QCOMPARE(p.versionLabel->text(), versionLabelText(p.appVersion));
        QCOMPARE(f.controller->VCRWindow->windowTitle(), vcrWindowTitle(p.appVersion));
    }

    void hostEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("host characters kept")
            << QStringLiteral("aZ09-._~!$&'()*+,;=:[]") << QByteArray("aZ09-._~!$&'()*+,;=:[]");
        // A percent sign becomes %25, so text that is already encoded would be encoded twice.
        // Callers have to pass plain text.
        QTest::newRow("delimiters encoded")
            << QStringLiteral(" /?#@%\"<>\\^`{|}") << QByteArray("%20%2F%3F%23%40%25%22%3C%3E%5C%5E%60%7B%7C%7D");
        // Characters outside ASCII are encoded byte by byte from their UTF-8 form: é is the two
        // bytes C3 A9 and gives %C3%A9.
        QTest::newRow("line break and UTF-8") << QStringLiteral("\né") << QByteArray("%0A%C3%A9");
    }
    void hostEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(percentEncodedForHost(text), encoded);
    }

    void mailUrls_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("lastPiece");
        const QString address = QStringLiteral("support@vellicue.example.org");
        // This is kOs encoded by hand. Calling the encoder here would let a mistake in it appear
        // on both sides of the comparison and pass.
        const QByteArray os = "Debian%20GNU%2FLinux%2012%20(bookworm),%20kernel%206.1.0";
        QTest::newRow("support") << supportMailUrl(address, QStringLiteral("3.7.12"), kOs)
                                 << "mailto:support%40vellicue.example.org"
                                    "?SUBJECT=Vellicue%20Pro%20v3.7.12%20-%20support%20request"
                                    "&BODY=Hi%20ambrelQX,%0A%0A%0A%0A%0Amy%20OS:"
                                        + os + "%0Amy%20issue:%0A%0A%0A%0A%0Amyname:%0Amycountry:"
                                 << QStringLiteral("Vellicue Pro v3.7.12 - support request")
                                 << QStringLiteral("\nmy issue:\n\n\n\n\nmyname:\nmycountry:");
        QTest::newRow("feature request") << featureRequestMailUrl(address, QStringLiteral("3.7.12"), kOs)
                                         << "mailto:support%40vellicue.example.org"
                                            "?SUBJECT=Vellicue%20Pro%20v3.7.12%20-%20frature%20request"
                                            "&BODY=Hi%20ambrelQX,%0A%0A%0A%0A%0Amy%20OS:"
                                                + os + "%0Amy%20request:%0A%0A%0A%0A%0Amyname:%0Amycountry:"
                                         << QStringLiteral("Vellicue Pro v3.7.12 - frature request")
                                         << QStringLiteral("\nmy request:\n\n\n\n\nmyname:\nmycountry:");
    }
    void mailUrls()
    {
        QFETCH(QUrl, url);
        QFETCH(QByteArray, encoded);
        QFETCH(QString, subject);
        QFETCH(QString, lastPiece);
        QCOMPARE(url.toEncoded(), encoded);
        const auto [decodedSubject, decodedBody] = subjectAndBody(url);
        QCOMPARE(decodedSubject, subject);
        // The five line breaks after the greeting leave four empty lines for the user's message.
        // lastPiece is everything after the system name, the part in which the two kinds of mail
        // differ.
        QCOMPARE(decodedBody, QStringLiteral("Hi ambrelQX,\n\n\n\n\nmy OS:") + kOs + lastPiece);
    }

    void supportMailCommand()
    {
        Fixture f = laterRun(1);
        f.controller->menus->supportMail->trigger();
        const ambrelQXpanel &p = *f.controller->panel;
        QCOMPARE(f.test.urls->opened, QList<QUrl>{supportMailUrl(outreach::config().supportMailAddress, p.appVersion,
                                                                 operatingSystemVersionString())});
        // The comparison above uses operatingSystemVersionString() on both sides and would pass
        // even if it returned nothing. Looking for the running kernel's version shows that the
        // mail really describes this system.
        QVERIFY(subjectAndBody(f.test.urls->opened.value(0)).second.contains(QSysInfo::kernelVersion()));
    }

    void featureRequestAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("mails");
        QTest::addColumn<QStringList>("opened"); // before the mail, if any
        const outreach::Config &c = outreach::config();
        QTest::newRow("feature request") << kAlertFirstButtonReturn << true << QStringList{c.productStoreURL};
        QTest::newRow("more by ambrelQX") << kAlertSecondButtonReturn << false << QStringList{c.makerSearchURL};
        QTest::newRow("cancel") << kAlertThirdButtonReturn << false << QStringList{};
    }
    void featureRequestAnswers()
    {
        QFETCH(int, answer);
        QFETCH(bool, mails);
        QFETCH(QStringList, opened);
        Fixture f = laterRun(1);
        // Waits and alerts recorded while the controller started are dropped, so the counts below
        // belong to the command alone. The answer has to be queued before the trigger, because the
        // alert is answered during that call.
        f.test.runLoop->waits.clear();
        f.test.alerts->shown.clear();
        f.test.alerts->answers.push_back({answer, false});
        f.controller->menus->featureRequest->trigger();

        QCOMPARE(f.test.alerts->shown.size(), 1);
        const AlertRequest &alert = f.test.alerts->shown.first();
        QCOMPARE(alert.messageText, QStringLiteral("Need more functions? or have some ideas?"));
        QCOMPARE(alert.informativeText,
                 QStringLiteral("Plese visit app's home page and leave your request there. You may also drop us an "
                                "email or check out all our apps up to now."));
        QCOMPARE(alert.buttons, (QStringList{QStringLiteral("feature request"), QStringLiteral("more by ambrelQX"),
                                             QStringLiteral("cancel")}));
        // The list comparison also checks the order: for a feature request the store page comes
        // first and the mail second.
        QList<QUrl> expected;
        for (const QString &url : opened)
            expected.append(QUrl(url));
        if (mails)
            expected.append(featureRequestMailUrl(outreach::config().supportMailAddress,
                                                  f.controller->panel->appVersion, operatingSystemVersionString()));
        QCOMPARE(f.test.urls->opened, expected);
        // Only the answer that opens a page and then a mail waits in between, once and for 200 ms.
        // The other two answers must not delay anything.
        QCOMPARE(f.test.runLoop->waits.size(), mails ? 1 : 0);
        if (mails)
            QCOMPARE(f.test.runLoop->waits.first(), std::chrono::milliseconds(200));
    }

    void autostartInstructions()
    {
        Fixture f = laterRun(1);
        f.test.alerts->shown.clear();
        f.controller->menus->loginInstructions->trigger();
        QCOMPARE(f.test.alerts->shown.size(), 1);
        const AlertRequest &alert = f.test.alerts->shown.first();
        const ambrelQXpanel &p = *f.controller->panel;
        QCOMPARE(alert.messageText, QStringLiteral("Tips for 'Auto open at login'"));
        // The running version is set into the middle of the text, so the text is checked in pieces
        // around it.
        QVERIFY(alert.informativeText.startsWith(
            QStringLiteral("To save the reserved resource of your macOS under sandbox, we've stopped using hidden "
                           "helper agent on loading 'Auto open at login (Auto start)' function from version ")
            + p.appVersion + QStringLiteral(". You can simply")));
        QVERIFY(alert.informativeText.contains(QStringLiteral("-> click + button to locate and add 'Vellicue Pro'\n")));
        QVERIFY(alert.informativeText.endsWith(QStringLiteral(
            "from dock icon of 'Vellicue Pro'\n->right click icon then clicking Options\n->select Open at Login\n"
            "(see attached screenshot for details)")));
        QCOMPARE(alert.buttons, QStringList{QStringLiteral("Got it")});
        // The alert shows the panel's own label, not a copy. The cast below relies on tipView
        // being a QLabel, and a missing picture would leave its pixmap null.
        QCOMPARE(alert.accessoryView, p.tipView);
        QVERIFY(!static_cast<QLabel *>(p.tipView)->pixmap().isNull());
        QVERIFY(f.test.urls->opened.isEmpty());
    }

    void storeCommands_data()
    {
        QTest::addColumn<int>("tag"); // of an ambrelqx item; below -1 a menu command
        QTest::addColumn<QString>("opened");
        const outreach::Config &c = outreach::config();
        // The tags -100 and -101 exist only in this test, to send a row through a menu command.
        // Real tags run from 0 to 66, and the rows for -1 and 67 check that values just outside
        // open nothing.
        QTest::newRow("rate me") << -100 << c.productStoreURL;
        QTest::newRow("more by the maker") << -101 << c.makerSearchURL;
        QTest::newRow("tag -1") << -1 << QString();
        QTest::newRow("tag 0: the maker's page") << 0 << c.storeLinks[0];
        QTest::newRow("tag 2: this program") << 2 << QStringLiteral("appstream://org.vellicue.VellicuePro");
        QTest::newRow("tag 66") << 66 << c.storeLinks[66];
        QTest::newRow("tag 67") << 67 << QString();
    }
    void storeCommands()
    {
        QFETCH(int, tag);
        QFETCH(QString, opened);
        Fixture f = laterRun(1);
        if (tag == -100)
            f.controller->menus->rateMe->trigger();
        else if (tag == -101)
            f.controller->menus->moreApps->trigger();
        else
            f.controller->panel->ambrelqx(tag);
        // No URL at all is expected for an empty string. A list holding one empty QUrl would be a
        // different result.
        QCOMPARE(f.test.urls->opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    }

    void promoMenus()
    {
        Fixture f = laterRun(1);
        const ambrelQXpanel &p = *f.controller->panel;
        const outreach::Config &c = outreach::config();
        // The flag says whether the menu's items carry pictures. All three menus must list the
        // same names in the same order, but the middle one has text only.
        const QList<QPair<QMenu *, bool>> menus{
            {p.ambrelSubmenuS, true}, {p.ambrelSubmenuD, false}, {p.ambrelSubmenuM, true}};
        for (const auto &[menu, pictures] : menus) {
            QStringList titles;
            for (QAction *item : menu->actions()) {
                titles.append(item->text());
                QCOMPARE(!item->icon().isNull(), pictures);
            }
            QCOMPARE(titles, c.promoNames);
        }
        // Names and links belong together by position. Indexing the actions is in range because
        // the titles were compared with promoNames above, and a mismatch would have ended the test
        // there.
        for (int i = 0; i < c.promoNames.size(); ++i) {
            f.test.urls->opened.clear();
            p.ambrelSubmenuD->actions().at(i)->trigger();
            QCOMPARE(f.test.urls->opened, QList<QUrl>{QUrl(c.promoLinks.at(i))});
        }

        // Text and data both hold a name that is not on the list, so the lookup finds nothing and
        // the command falls back to the maker's page.
        QAction unknown(QStringLiteral("Not Ours"));
        unknown.setData(QStringLiteral("Not Ours"));
        f.test.urls->opened.clear();
        f.controller->panel->excuteMyPromo(&unknown);
        QCOMPARE(f.test.urls->opened, QList<QUrl>{QUrl(c.makerSearchURL)});
    }

    void dockSwitch_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::newRow("unticked: out of the taskbar") << false;
        QTest::newRow("ticked: in the taskbar") << true;
    }
    void dockSwitch()
    {
        QFETCH(bool, ticked);
        Fixture f = laterRun(1);
        QCheckBox *box = f.controller->panel->dockButton;
        // The box is first put in the opposite state so that the click ends at `ticked`. The hints
        // are cleared after this, so only what the click itself does is counted.
        box->setChecked(!ticked);
        f.test.windowHints->skipTaskbar.clear();
        box->click();
        QCOMPARE(box->isChecked(), ticked);

        QCOMPARE(f.store->integerForKey(SettingKey::Dock), ticked ? 1 : 0);
        QList<QWidget *> windows;
        // Every window the click reached must have been given the same hint, the reverse of the
        // box: ticked means skip is false.
        for (const auto &[window, skip] : f.test.windowHints->skipTaskbar) {
            QCOMPARE(skip, !ticked);
            windows.append(window);
        }
        // These three windows are the least that must be switched, and others may be too. tipView
        // must not be among them, since it is shown inside an alert and not as a window of its
        // own.
        for (QWidget *window : {static_cast<QWidget *>(f.controller->VCRWindow),
                                static_cast<QWidget *>(f.controller->textWindow), f.controller->panel->tipWindow})
            QVERIFY(windows.contains(window));
        QVERIFY(!windows.contains(f.controller->panel->tipView));
    }
};

QTEST_MAIN(TestTipsAndOutreach)
#include "test_tips_and_outreach.moc"
