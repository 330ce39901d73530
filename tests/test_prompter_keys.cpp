// The prompter driven from the keyboard, a clicker and the desktop's global
// shortcuts: every key in every prompter window, keys held down, typing left
// alone, and where the page keys land.
#include "app/app_delegate.h"
#include "app/menu_set.h"
#include "chrome/float_slider.h"
#include "document/my_doc_view.h"
#include "platform/global_shortcuts.h"
#include "support/controller_fixture.h"
#include "support/portal_bus.h"
#include "teleprompter/prompter_keys.h"
#include "teleprompter/prompter_output_state.h"
#include "teleprompter/prompter_output_window.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/teleprompter_window.h"

#include <QAction>
#include <QDBusConnection>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextCursor>

#include <cmath>

namespace {

const QString kScript = QStringLiteral("The first sentence is here. A second one follows it! Does a third ask? "
                                       "The fourth ends the script.");

QString longDocument()
{
    QStringList sentences;
    for (int i = 1; i <= 120; ++i)
        sentences << QStringLiteral("Sentence number %1 of the document goes on for a while.").arg(i);
    return sentences.join(u' ');
}

// What Help ▸ Keyboard and Remote Control says now, line by line.
QStringList keyboardHelpLines(ControllerFixture &f)
{
    f.controller->menus->keyboardHelp->trigger();
    return f.test.alerts->shown.constLast().informativeText.split(u'\n');
}

// The word of the line at the strip's reading point.
qsizetype wordAtReadingPoint(const scrollView &strip)
{
    const QList<double> offsets = strip.wordOffsets();
    const double along = -strip.point().x() - strip.width() * 2.0 / 3.0;
    return std::upper_bound(offsets.cbegin(), offsets.cend(), along + 0.5) - offsets.cbegin() - 1;
}

} // namespace

class TestPrompterKeys : public QObject
{
    Q_OBJECT

    PortalBus m_bus; // a private session bus for a desktop portal of the suite's own

private slots:
    void initTestCase() { QVERIFY2(m_bus.start(), "dbus-daemon did not start"); }
    void cleanupTestCase() { m_bus.stop(); }

    void sentences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("starts");

        QTest::newRow("three sentences") << "One. Two? Three!" << QList<qsizetype>{0, 5, 10};
        QTest::newRow("white space before and between") << "  One.   Two." << QList<qsizetype>{2, 9};
        QTest::newRow("paragraphs") << "Title\nFirst line. Second." << QList<qsizetype>{0, 6, 18};
        QTest::newRow("no sentence end") << "just words" << QList<qsizetype>{0};
        QTest::newRow("nothing") << "" << QList<qsizetype>{};
    }

    void sentences()
    {
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, starts);
        QCOMPARE(sentenceStarts(text), starts);
        if (starts.size() >= 2) {
            QCOMPARE(nextSentenceStart(starts, starts.at(0)), starts.at(1));
            QCOMPARE(previousSentenceStart(starts, starts.at(1)), starts.at(0));
            // Within a sentence, back goes to its own start.
            QCOMPARE(previousSentenceStart(starts, starts.at(1) + 1), starts.at(1));
            QCOMPARE(nextSentenceStart(starts, starts.constLast()), std::nullopt);
        }
    }

    // Each key in each window that drives the line.
    void lineKeys_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("key");

        for (const char *window : {"strip", "vcr", "output"}) {
            for (const int key : {int(Qt::Key_Space), int(Qt::Key_Home), int(Qt::Key_Up), int(Qt::Key_Plus),
                                  int(Qt::Key_Down), int(Qt::Key_Minus), int(Qt::Key_PageDown), int(Qt::Key_PageUp)})
                QTest::addRow("%s, %s", window, qPrintable(QKeySequence(key).toString())) << QString(window) << key;
        }
    }

    void lineKeys()
    {
        QFETCH(QString, window);
        QFETCH(int, key);
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.myScroll->resize(900, 70);
        c.documentView->setPlainText(kScript);
        c.reStartScroll();
        // Into the second sentence.
        for (int i = 0; i < 20000 && wordAtReadingPoint(*c.myScroll) < 6; ++i)
            c.myScroll->moveText();
        QCOMPARE(wordAtReadingPoint(*c.myScroll), 6);
        if (window == u"output")
            c.openPrompterOutput(); // it follows the roll: the line only when told so
        if (window == u"output")
            f.prompterOutput().outputFollowsLine->trigger();
        const double x = c.myScroll->point().x();
        const float step = c.speedS->floatValue();

        const auto press = [&](int k) {
            if (window == u"strip")
                QTest::keyClick(c.myScroll, Qt::Key(k));
            else if (window == u"vcr")
                QTest::keyClick(c.playPauseButton, Qt::Key(k));
            else
                QTest::keyClick(f.prompterOutput().window, Qt::Key(k));
        };
        press(key);
        switch (key) {
        case Qt::Key_Space:
            QCOMPARE(c.myScroll->state(), scrollView::State::Paused);
            press(key);
            QCOMPARE(c.myScroll->state(), scrollView::State::Moving);
            break;
        case Qt::Key_Home:
            // Back at the start, hundreds of pixels from where it was; a key
            // sent to a window runs the event loop, so the timer may have
            // stepped the line a little meanwhile on a busy machine.
            QVERIFY(x < -100);
            QVERIFY(c.myScroll->point().x() <= 0.0 && c.myScroll->point().x() > -10.0);
            QCOMPARE(c.myScroll->state(), scrollView::State::Moving);
            break;
        case Qt::Key_Up:
        case Qt::Key_Plus:
            QCOMPARE(c.speedS->floatValue(), step - 1); // a smaller divisor: faster
            QCOMPARE(c.myScroll->speedInt(), int(step) - 1);
            // The line keeps its place (the timer may have stepped it once meanwhile).
            QVERIFY(std::abs(c.myScroll->point().x() - x) < 3);
            break;
        case Qt::Key_Down:
        case Qt::Key_Minus:
            QCOMPARE(c.speedS->floatValue(), step + 1);
            QVERIFY(std::abs(c.myScroll->point().x() - x) < 3);
            break;
        case Qt::Key_PageDown:
            QCOMPARE(wordAtReadingPoint(*c.myScroll), 10); // "Does"
            break;
        case Qt::Key_PageUp:
            QCOMPARE(wordAtReadingPoint(*c.myScroll), 5); // "A", the start of the sentence being read
            press(key);
            QCOMPARE(wordAtReadingPoint(*c.myScroll), 0);
            press(key);
            QCOMPARE(wordAtReadingPoint(*c.myScroll), 0); // nothing before the first
            break;
        }
    }

    // In the document window the keys drive the roll, unless the text is being typed in.
    void rollKeys()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.textWindow->resize(700, 400);
        c.textWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.textWindow));
        c.documentView->setPlainText(longDocument());
        c.documentView->setFocus();

        // Typing: Space is a space.
        c.documentView->moveCursor(QTextCursor::Start);
        QTest::keyClick(c.documentView, Qt::Key_Space);
        QVERIFY(c.documentView->toPlainText().startsWith(u' '));
        QVERIFY(!c.scrollTimer);

        // From the Roll step box or the ruler button the keys drive the roll.
        c.toggleVerticalButton->setFocus();
        QTest::keyClick(c.toggleVerticalButton, Qt::Key_Space);
        QVERIFY(c.scrollTimer);
        const int step = c.scrollSpeed->value();
        QTest::keyClick(c.documentView, Qt::Key_Up); // while it runs, even in the text
        QCOMPARE(c.scrollSpeed->value(), step + 1);
        QCOMPARE(c.scrollCount->text(), QString::number(step + 1));
        QTest::keyClick(c.documentView, Qt::Key_Minus);
        QCOMPARE(c.scrollSpeed->value(), step);

        QScrollBar *bar = c.documentView->verticalScrollBar();
        const int before = bar->value();
        QTest::keyClick(c.documentView, Qt::Key_PageDown);
        const int once = bar->value();
        QVERIFY(once > before);
        QTest::keyClick(c.documentView, Qt::Key_PageDown);
        QVERIFY(bar->value() > once);
        QTest::keyClick(c.documentView, Qt::Key_PageUp);
        QCOMPARE(bar->value(), once);

        QTest::keyClick(c.documentView, Qt::Key_Space);
        QVERIFY(!c.scrollTimer);
    }

    // A key held down acts once per repeat within the range; Space does not toggle on repeats.
    void heldKeys()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(kScript);
        c.reStartScroll();
        for (int i = 0; i < 300; ++i)
            QTest::keyPress(c.myScroll, Qt::Key_Up, Qt::NoModifier, -1);
        QCOMPARE(c.speedS->floatValue(), c.speedS->floatMinimum());
        QCOMPARE(c.myScroll->speedInt(), int(c.speedS->floatMinimum()));

        QTest::keyPress(c.myScroll, Qt::Key_Space);
        QCOMPARE(c.myScroll->state(), scrollView::State::Paused);
        for (int i = 0; i < 5; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
            QApplication::sendEvent(c.myScroll, &repeat);
        }
        QCOMPARE(c.myScroll->state(), scrollView::State::Paused);
    }

    // Escape takes the output out of full screen; it stays on a screen.
    void escapeLeavesFullScreen()
    {
        ControllerFixture f(laterRunStore());
        AppDelegate &c = *f.controller;
        c.openPrompterOutput();
        QVERIFY(f.prompterOutput().outputFullScreen->isChecked());
        QTest::keyClick(f.prompterOutput().window, Qt::Key_Escape);
        QVERIFY(!f.prompterOutput().outputFullScreen->isChecked());
        QVERIFY(f.prompterOutput().window->screen()->geometry().contains(f.prompterOutput().window->geometry()));
    }

    // A global shortcut drives what the output follows, the line by default;
    // the Help menu says whether the desktop offers them.
    void globalShortcuts()
    {
        Platform seams;
        seams.shortcuts = std::make_unique<GlobalShortcuts>(QDBusConnection(QStringLiteral("no bus")));
        GlobalShortcuts *shortcuts = seams.shortcuts.get();
        ControllerFixture f(laterRunStore(), {}, std::move(seams));
        AppDelegate &c = *f.controller;
        c.documentView->setPlainText(kScript);
        c.reStartScroll();
        emit shortcuts->activated(QStringLiteral("play-pause"));
        QCOMPARE(c.myScroll->state(), scrollView::State::Paused);
        emit shortcuts->activated(QStringLiteral("not ours"));
        QCOMPARE(c.myScroll->state(), scrollView::State::Paused);

        QTRY_COMPARE(c.globalShortcuts(), AppDelegate::GlobalShortcutState::Unavailable);
        c.menus->keyboardHelp->trigger();
        QCOMPARE(f.test.alerts->shown.size(), 1);
        QVERIFY(f.test.alerts->shown.constLast().informativeText.contains(u"does not offer global shortcuts"));
        QVERIFY(f.test.alerts->shown.constLast().informativeText.contains(u"Page Down"));
    }

    // The help names the shortcuts that the desktop's answer lists, with
    // its triggers, and every other one as not bound, however the portal
    // answered (success each time); a key given later in the desktop's
    // settings shows once the desktop tells.
    void helpNamesTheBoundShortcuts_data()
    {
        QTest::addColumn<QStringList>("portalArguments");
        QTest::addColumn<QByteArray>("laterLine"); // for the portal once it answered; empty: none
        QTest::addColumn<QStringList>("bound");    // "id=trigger"
        const QStringList all{"play-pause=CTRL+ALT+space",
                              "restart=CTRL+ALT+Home",
                              "faster=CTRL+ALT+Up",
                              "slower=CTRL+ALT+Down",
                              "next-sentence=CTRL+ALT+Page_Down",
                              "previous-sentence=CTRL+ALT+Page_Up"};
        QTest::newRow("all bound") << QStringList{"--shortcuts"} << QByteArray() << all;
        QTest::newRow("some bound") << QStringList{"--shortcuts", "--bind-only", "play-pause,next-sentence"}
                                    << QByteArray()
                                    << QStringList{"play-pause=CTRL+ALT+space", "next-sentence=CTRL+ALT+Page_Down"};
        QTest::newRow("none bound, with success")
            << QStringList{"--shortcuts", "--bind-none"} << QByteArray() << QStringList{};
        QTest::newRow("none bound, then one given a key")
            << QStringList{"--shortcuts", "--bind-none"} << QByteArray("rebind restart Ctrl+Alt+R")
            << QStringList{"restart=Ctrl+Alt+R"};
    }

    void helpNamesTheBoundShortcuts()
    {
        QFETCH(QStringList, portalArguments);
        QFETCH(QByteArray, laterLine);
        QFETCH(QStringList, bound);
        QVERIFY(m_bus.startPortal(portalArguments));
        Platform seams;
        seams.shortcuts = std::make_unique<GlobalShortcuts>(m_bus.newConnection());
        ControllerFixture f(laterRunStore(), {}, std::move(seams));
        AppDelegate &c = *f.controller;
        QTRY_COMPARE(c.globalShortcuts(), AppDelegate::GlobalShortcutState::Answered);
        QStringList lines = keyboardHelpLines(f);
        if (!laterLine.isEmpty()) {
            const QStringList before = lines;
            m_bus.tellPortal(laterLine);
            QTRY_VERIFY((lines = keyboardHelpLines(f)) != before);
        }

        // Each shortcut on a line of its own: "trigger — description" among
        // the bound, its description alone after the line that says what
        // follows is not bound.
        const auto notBound =
            std::find_if(lines.cbegin(), lines.cend(), [](const QString &line) { return line.contains(u"Not bound"); });
        for (const GlobalPrompterShortcut &shortcut : kGlobalPrompterShortcuts) {
            const QString description = QString::fromUtf8(shortcut.description);
            const QString id = QString::fromLatin1(shortcut.id);
            const auto entry =
                std::find_if(bound.cbegin(), bound.cend(), [&](const QString &b) { return b.startsWith(id + u'='); });
            if (entry != bound.cend()) {
                const auto line = std::find(lines.cbegin(), lines.cend(),
                                            entry->mid(id.size() + 1) + QStringLiteral(" \u2014 ") + description);
                QVERIFY2(line != lines.cend() && line < notBound, qPrintable(id + u'\n' + lines.join(u'\n')));
            } else {
                const auto line = std::find(lines.cbegin(), lines.cend(), description);
                QVERIFY2(line != lines.cend() && notBound < line, qPrintable(id + u'\n' + lines.join(u'\n')));
            }
        }
        QCOMPARE(notBound != lines.cend(), bound.size() < qsizetype(kGlobalPrompterShortcuts.size()));
        // Nothing says the shortcuts work where none is bound.
        QCOMPARE(lines.join(u' ').contains(u"work while other programs are in front"), !bound.isEmpty());
        // The keys in the program's own windows are always listed.
        QVERIFY(lines.contains(u"Space: play or pause"));
    }
};

QTEST_MAIN(TestPrompterKeys)
#include "test_prompter_keys.moc"
