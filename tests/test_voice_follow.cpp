// Following the speaker's voice: the stored choice, the line brought to the
// spoken word, the timed scroll kept when following is off or cannot go on.
#include "app/app_delegate.h"
#include "capture/capture_session.h"
#include "chrome/level_meter.h"
#include "document/my_doc_view.h"
#include "platform/preferences.h"
#include "support/controller_fixture.h"
#include "support/test_platform.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/voice_follow_state.h"
#include "teleprompter/voice_follower.h"
#include "voice/script_words.h"
#include "voice/speech_models.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Feeds recognised words straight to the follower as growing phrases and moves time by hand, so no
// test waits for speech or for a real timer to carry the text. Following builds the controller,
// puts a script on the line and hands the follower its clock; run() then advances that clock and
// steps both the line and the document's roll. The tests compare where a word or paragraph ends up
// with the reading point a third along the strip or down the view. The order matters: microphone
// first, then the check box, then words. The last tests need no controller and check the sound
// level by itself.
const QString kScript = QStringLiteral("Four score and seven years ago our fathers brought forth\n"
                                       "on this continent a new nation conceived in liberty");
constexpr double kTick = 0.01; // s: a step of the clock between two ticks

// Looks the models up afresh at each call, so the answer depends on the data folders set in the
// environment at that moment. Tests that switch following on ask this first and skip without the
// model.
bool englishInstalled()
{
    return findSpeechModels().model(u"en-us").has_value();
}

// A controller with the script on the line, a microphone in its session and
// a clock the test moves.
struct Following {
    // The clock lambda holds this, so a Following has to stay where it was built: a copy would
    // leave the follower reading the first object's time. The script is set before the restart so
    // that the line starts with the new text.
    explicit Following(const QString &script = kScript)
    {
        AppDelegate &c = *f.controller;
        f.voiceFollow().voiceFollower->setClock([this] { return now; });
        c.documentView->setPlainText(script);
        c.reStartScroll(); // the line at its start, moving
    }

    // Kept out of the constructor so that a test can leave the session without a microphone. Call
    // it before following is switched on, because following does not start without an audio input.
    // The test source stands in for a device, so none has to be plugged in.
    void addMicrophone()
    {
        AppDelegate &c = *f.controller;
        c.session = new CaptureSession(&c);
        c.session->addInput(CaptureDevice::testSource(MediaKind::Audio));
    }

    // Steps of the ticker through `seconds` of the clock, and of the
    // document's roll when it runs; `eachRoll` sees the view's top after each
    // step of the roll.
    void run(double seconds, const std::function<void(int top)> &eachRoll = {})
    {
        AppDelegate &c = *f.controller;
        // Rounded rather than truncated, since a quotient such as 0.29 / 0.01 can land just under
        // the whole number and lose a step.
        for (int i = 0; i < std::lround(seconds / kTick); ++i) {
            now += kTick;
            c.myScroll->moveText();
            // The timer's own slot is called by hand on every fifth tick. The count goes up while
            // scrollTimer is set and at no other time, so 0.5 s of rolling is 50 ticks and 10
            // steps of the roll, wherever the count stood before.
            if (c.scrollTimer && ++ticks % kTicksPerRoll == 0) {
                c.startTheVerticalTimer();
                if (eachRoll)
                    eachRoll(c.documentView->verticalScrollBar()->value());
            }
        }
    }

    double x() const { return f.controller->myScroll->point().x(); }
    // Where the start of script word `word` stands in the view.
    double wordAt(int word) const
    {
        // At x = 0 the line starts at the strip's right edge, and x turns negative as it moves
        // left. In a strip 900 wide, a word at offset 0 reaches the reading point at 300 when x is
        // -600.
        const scrollView &view = *f.controller->myScroll;
        return view.width() + x() + view.wordOffsets().at(word);
    }
    double timedStep() const
    {
        // Negative because the line moves left. A height of 70 and a speedInt of 8 give -56 / 8 =
        // -7 for one tick; a larger speedInt means a smaller step.
        const scrollView &view = *f.controller->myScroll;
        return view.height() * -0.8 / double(view.speedInt());
    }

    ControllerFixture f{laterRunStore()};
    double now = 100.0;
    int ticks = 0;
    static constexpr int kTicksPerRoll = 5; // the roll steps every 0.05 s
};

// Short paragraphs, each its own line, that say which they are.
QString numberedParagraphs(int count)
{
    QStringList paragraphs;
    for (int i = 1; i <= count; ++i)
        paragraphs << QStringLiteral("Paragraph %1 moves the roll along.").arg(i);
    return paragraphs.join(u'\n');
}

} // namespace

// Holds no state between tests: each test sets up what it needs, and a _data slot supplies the
// rows for the test of the same name.
class TestVoiceFollow : public QObject
{
    Q_OBJECT

private slots:
    void choiceIsStoredAndRestored()
    {
        if (!englishInstalled())
            QSKIP("the en-us speech model is not installed");
        ControllerFixture f(laterRunStore());
        QVERIFY(!f.voiceFollow().voiceFollowCheck->isChecked());
        QCOMPARE(f.voiceFollow().voiceModelPop->currentData().toString(), QStringLiteral("en-us"));
        QCOMPARE(f.voiceFollow().voiceModelPop->currentText(), QStringLiteral("English (US)"));

        f.voiceFollow().voiceFollowCheck->click();
        QCOMPARE(f.store->integerForKey(SettingKey::VoiceFollow), 1);
        // A combo box emits activated when a user picks an entry, not when code sets the index, so
        // the pick is played by hand. Picking the entry already shown must store it too.
        emit f.voiceFollow().voiceModelPop->activated(f.voiceFollow().voiceModelPop->currentIndex());
        QCOMPARE(f.store->stringForKey(SettingKey::VoiceModel), QStringLiteral("en-us"));

        f.relaunch();
        QVERIFY(f.voiceFollow().voiceFollowCheck->isChecked());
        QCOMPARE(f.voiceFollow().voiceModelPop->currentData().toString(), QStringLiteral("en-us"));

        f.voiceFollow().voiceFollowCheck->click();
        QCOMPARE(f.store->integerForKey(SettingKey::VoiceFollow), 0);
        f.relaunch();
        QVERIFY(!f.voiceFollow().voiceFollowCheck->isChecked());
    }

    void spokenWordReachesTheReadingPoint_data()
    {
        // Words are counted from 0 across both lines of kScript: "Four" is 0, "forth" 9, "on" 10
        // and "continent" 12. The third row begins at word 8 without the words before it, and the
        // last has "heaven" where the script has "seven" yet must still reach "ago", word 5.
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<int>("word");

        QTest::newRow("the first word") << QStringList{"four"} << 0;
        QTest::newRow("a few words in") << QStringList{"four", "score", "and", "seven"} << 3;
        QTest::newRow("into the second line") << QStringList{"brought", "forth", "on", "this", "continent"} << 12;
        QTest::newRow("a word misheard on the way")
            << QStringList{"four", "score", "and", "heaven", "years", "ago"} << 5;
    }

    void spokenWordReachesTheReadingPoint()
    {
        if (!englishInstalled())
            QSKIP("the en-us speech model is not installed");
        QFETCH(QStringList, heard);
        QFETCH(int, word);
        Following t;
        t.addMicrophone();
        AppDelegate &c = *t.f.controller;
        t.f.voiceFollow().voiceFollowCheck->click();
        QVERIFY(t.f.voiceFollow().voiceFollower->isFollowing());
        QVERIFY(t.f.test.alerts->shown.isEmpty());

        // Nothing heard: the line comes in and waits with its first word at
        // the reading point.
        const double readingPoint = c.myScroll->width() / 3.0;
        t.run(2.0);
        QVERIFY2(std::abs(t.wordAt(0) - readingPoint) < 1.0, qPrintable(QString::number(t.wordAt(0))));
        const double waiting = t.x();
        t.run(1.0);
        QVERIFY(std::abs(t.x() - waiting) < 1.0);

        // Plays a recogniser's partial results: each call repeats the phrase so far with one more
        // word, and the last call marks it as final. The 0.3 s between calls lets the line move
        // while the phrase is still growing.
        for (qsizetype i = 1; i <= heard.size(); ++i) {
            t.f.voiceFollow().voiceFollower->hear(heard.mid(0, i), i == heard.size());
            t.run(0.3);
        }
        // Time for the line to settle on the last word before its place is measured.
        t.run(3.0);
        QVERIFY2(std::abs(t.wordAt(word) - readingPoint) < 1.0,
                 qPrintable(QStringLiteral("word at %1, reading point %2").arg(t.wordAt(word)).arg(readingPoint)));

        // Words stop: so does the line.
        const double rested = t.x();
        t.run(2.0);
        QVERIFY(std::abs(t.x() - rested) < 0.5);

        // A restart takes the line and the place in the script back to the start.
        c.reStartScroll();
        // QCOMPARE compares doubles relative to their size, so against 0.0 nothing but an exact
        // zero passes.
        QCOMPARE(t.x(), 0.0);
        t.run(2.0);
        QVERIFY(std::abs(t.wordAt(0) - readingPoint) < 1.0);
        // Hearing the first word again must leave it at the reading point; a place kept from
        // before the restart would pull the line on towards the old word.
        t.f.voiceFollow().voiceFollower->hear({"four"}, true);
        t.run(3.0);
        QVERIFY(std::abs(t.wordAt(0) - readingPoint) < 1.0);
    }

    // Speech that matches nothing lets the timed pace carry the line on; at
    // the end of the script it stops with the last word at the reading point
    // instead of leaving the strip.
    void paceStopsAtTheLastWord()
    {
        if (!englishInstalled())
            QSKIP("the en-us speech model is not installed");
        Following t;
        t.addMicrophone();
        AppDelegate &c = *t.f.controller;
        t.f.voiceFollow().voiceFollowCheck->click();
        QVERIFY(t.f.voiceFollow().voiceFollower->isFollowing());
        const int lastWord = int(c.myScroll->wordOffsets().size()) - 1;
        const double readingPoint = c.myScroll->width() / 3.0;
        const double lineWidth = c.myScroll->stringWidth() + c.myScroll->width();
        QStringList adLib;
        // Bounds the loop by the time a pace of 50 pixels a second needs to cover the text and the
        // strip: each step is 0.2 s, or 10 pixels, so a width of 2000 takes 200 steps, which is 40
        // s of the test's clock.
        for (int step = 0; step * 0.2 * 50 < lineWidth; ++step) {
            adLib << QStringLiteral("zzz");
            // The phrase grows by a word at each step and is never marked final, so the follower
            // keeps hearing speech that has no match in the script.
            t.f.voiceFollow().voiceFollower->hear(adLib, false);
            t.run(0.2);
            QVERIFY2(t.x() <= 0 && t.wordAt(lastWord) >= readingPoint - 1.0,
                     qPrintable(QStringLiteral("x %1, last word at %2").arg(t.x()).arg(t.wordAt(lastWord))));
        }
        // The checks in the loop would also pass for a line that never moved, so this one proves
        // that it came all the way.
        QVERIFY2(std::abs(t.wordAt(lastWord) - readingPoint) < 1.0, qPrintable(QString::number(t.wordAt(lastWord))));
    }

    // While the document rolls, the spoken line stands a third of the way
    // down the view, and the roll moves there smoothly. A document that no
    // longer holds the line rolls as timed.
    void rollKeepsTheSpokenLineAThirdDown()
    {
        if (!englishInstalled())
            QSKIP("the en-us speech model is not installed");
        const int paragraphs = 80;
        Following t(numberedParagraphs(paragraphs));
        t.addMicrophone();
        AppDelegate &c = *t.f.controller;
        // Shown and exposed before anything is measured, so that the view has its real size and
        // the document is laid out to that width. The wait also comes before the roll starts,
        // which keeps a real timer from adding steps of its own during it.
        c.textWindow->resize(600, 300);
        c.textWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.textWindow));
        t.f.voiceFollow().voiceFollowCheck->click();
        QVERIFY(t.f.voiceFollow().voiceFollower->isFollowing());
        c.verticalScroll();
        QVERIFY(c.scrollTimer);

        QTextDocument &document = *c.documentView->document();
        QScrollBar *bar = c.documentView->verticalScrollBar();
        const double lineHeight = document.documentLayout()->blockBoundingRect(document.firstBlock()).height();
        const auto paragraphTop = [&](int paragraph) {
            // Paragraphs are numbered from 1 in the text and blocks from 0 in the document, so
            // paragraph 40 is block 39.
            return document.documentLayout()->blockBoundingRect(document.findBlockByNumber(paragraph - 1)).top();
        };
        int previousTop = bar->value();
        int largestStep = 0;
        // Keeps the largest move between two steps of the roll, so a jump shows up even when the
        // roll ends in the right place.
        const auto watch = [&](int top) {
            largestStep = std::max(largestStep, std::abs(top - previousTop));
            previousTop = top;
        };
        for (int paragraph = 1; paragraph <= 40; ++paragraph) {
            // The number is put into the form that script words are matched in, and the split
            // comes after that, so a number written as several words would be heard as several.
            const QStringList words = QStringLiteral("paragraph %1 moves the roll along")
                                          .arg(normalizedWord(QString::number(paragraph)))
                                          .split(u' ');
            for (qsizetype i = 1; i <= words.size(); ++i) {
                t.f.voiceFollow().voiceFollower->hear(words.mid(0, i), i == words.size());
                t.run(0.25, watch);
            }
        }
        t.run(3.0, watch);
        // Makes sure the end of the scroll bar's range cannot be what holds paragraph 40 in place.
        QVERIFY2(bar->maximum() > paragraphTop(40), "the document is longer than its view");
        // The last paragraph heard began a third of the way down and was
        // read to its end: its line stands between a third and a line below.
        const double standsAt = paragraphTop(40) - bar->value();
        const double third = c.documentView->viewport()->height() / 3.0;
        // With a view 300 high and lines of 20, the third is at 100 and the line may stand from 79
        // to 101, which includes one pixel of rounding at each end.
        QVERIFY2(standsAt <= third + 1 && standsAt >= third - lineHeight - 1,
                 qPrintable(QStringLiteral("the line at %1, a third at %2").arg(standsAt).arg(third)));
        QVERIFY2(largestStep <= lineHeight, qPrintable(QString::number(largestStep)));

        // Words stop: so does the roll.
        const int rested = bar->value();
        t.run(2.0);
        QCOMPARE(bar->value(), rested);

        // Text typed at the top parts the document from the line: the roll
        // goes on by the step from where it stands.
        QTextCursor(&document).insertText(QStringLiteral("A new first word "));
        c.scrollCount->setText(QStringLiteral("4"));
        const int before = bar->value();
        t.run(0.5);
        // 0.5 s is 50 ticks, so the roll steps 10 times by the 4 pixels typed into scrollCount, 40
        // in all.
        QCOMPARE(bar->value(), before + 10 * 4);
    }

    void offStepsAsTimed_data()
    {
        QTest::addColumn<bool>("followedBefore");

        QTest::newRow("never switched on") << false;
        QTest::newRow("switched off again") << true;
    }

    void offStepsAsTimed()
    {
        QFETCH(bool, followedBefore);
        // The row that never switches following on needs no model and runs without one.
        if (followedBefore && !englishInstalled())
            QSKIP("the en-us speech model is not installed");
        Following t;
        t.addMicrophone();
        AppDelegate &c = *t.f.controller;
        if (followedBefore) {
            t.f.voiceFollow().voiceFollowCheck->click();
            QVERIFY(t.f.voiceFollow().voiceFollower->isFollowing());
            t.f.voiceFollow().voiceFollowCheck->click();
        }
        QVERIFY(!t.f.voiceFollow().voiceFollower->isFollowing());
        // Words heard while off move nothing.
        t.f.voiceFollow().voiceFollower->hear({"four", "score", "and", "seven"}, true);

        double expected = t.x();
        for (int i = 0; i < 50; ++i) {
            t.now += kTick;
            c.myScroll->moveText();
            // Added up tick by tick as the line itself moves, so that both sums round alike and
            // each single step is checked, not just the total.
            expected += t.timedStep();
            QCOMPARE(t.x(), expected);
        }
    }

    void failuresAreToldOnceAndFallBack_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("told");

        QTest::newRow("no microphone chosen") << "no microphone"
                                              << "No microphone is chosen";
        QTest::newRow("no model installed") << "no model"
                                            << "No speech model is installed";
        QTest::newRow("a script without words") << "no words"
                                                << "no words that can be recognised";
        QTest::newRow("the microphone lost") << "microphone lost"
                                             << "The microphone stopped";
        QTest::newRow("the recogniser failed") << "recogniser failed"
                                               << "the decoder stopped";
    }

    void failuresAreToldOnceAndFallBack()
    {
        QFETCH(QString, cause);
        QFETCH(QString, told);
        const bool noModel = cause == u"no model";
        // The row without a model must run even where none is installed. The lookup happens here,
        // before the data folders are changed below.
        if (!noModel && !englishInstalled())
            QSKIP("the en-us speech model is not installed");

        // No data folder holds a model.
        QTemporaryDir emptyData;
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        // Has to come before the controller is built: the model list is expected to be disabled,
        // with its tool tip, as soon as the controller exists.
        if (noModel) {
            qputenv("XDG_DATA_HOME", emptyData.path().toUtf8());
            qputenv("XDG_DATA_DIRS", emptyData.path().toUtf8());
        }
        // A failed check returns from the test at once, so a guard puts the variables back on
        // every way out. Declared before the controller, it runs after the controller is gone. A
        // variable that was unset comes back empty, which the XDG rules treat as unset.
        const auto restoreData = qScopeGuard([&] {
            qputenv("XDG_DATA_HOME", dataHome);
            qputenv("XDG_DATA_DIRS", dataDirs);
        });

        Following t;
        AppDelegate &c = *t.f.controller;
        if (cause != u"no microphone")
            t.addMicrophone();
        // The constructor has already put kScript on the line, so the text is replaced and the
        // line restarted before following is switched on.
        if (cause == u"no words") {
            c.documentView->setPlainText(QStringLiteral("... -- !!! ***"));
            c.reStartScroll();
        }
        if (noModel) {
            QVERIFY(!t.f.voiceFollow().voiceModelPop->isEnabled());
            QVERIFY(t.f.voiceFollow().voiceModelPop->toolTip().contains(u"No speech model"));
        }

        t.f.voiceFollow().voiceFollowCheck->click();
        if (cause == u"microphone lost") {
            QVERIFY(t.f.voiceFollow().voiceFollower->isFollowing());
            // The session's error signal is emitted by hand, as if the device had gone while
            // following was on.
            emit c.session->runtimeError({CaptureFailure::Kind::DeviceLost, QStringLiteral("the device went away")});
        } else if (cause == u"recogniser failed") {
            QVERIFY(t.f.voiceFollow().voiceFollower->isFollowing());
            t.f.voiceFollow().voiceFollower->recognitionFailed(QStringLiteral("the decoder stopped"));
            QVERIFY(!t.f.voiceFollow().voiceFollower->isFollowing());
        }
        // Asked again (the devices chosen again): told no second time.
        c.applyVoiceFollow();
        if (cause == u"microphone lost")
            emit c.session->runtimeError({CaptureFailure::Kind::DeviceLost, QStringLiteral("the device went away")});

        // A reference, not a copy, so the count further down sees the alerts added after this
        // point.
        const QList<AlertRequest> &shown = t.f.test.alerts->shown;
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().informativeText.contains(told), qPrintable(shown.first().informativeText));
        QVERIFY(t.f.voiceFollow().voiceFollowCheck->isEnabled());
        // A failure leaves the user's choice alone: the box stays ticked and can still be clicked.
        QVERIFY(t.f.voiceFollow().voiceFollowCheck->isChecked());

        if (cause == u"no microphone" || cause == u"no model" || cause == u"no words") {
            QVERIFY(!t.f.voiceFollow().voiceFollower->isFollowing());
            // The line keeps the timed scroll.
            const double before = t.x();
            t.run(0.5);
            QCOMPARE(t.x(), before + 50 * t.timedStep());
        }

        // Switched off and on: asking anew tells anew.
        if (cause != u"microphone lost" && cause != u"recogniser failed") {
            // The first click switches following off and adds no alert; the second asks again and
            // adds one, which makes two.
            t.f.voiceFollow().voiceFollowCheck->click();
            t.f.voiceFollow().voiceFollowCheck->click();
            QCOMPARE(shown.size(), 2);
        }
    }

    void levelOfSamples_data()
    {
        QTest::addColumn<QList<qint16>>("samples");
        QTest::addColumn<double>("dbfs");

        // The level is 20 · log10 of the amplitude over 32768: 16384 gives 0.5 and -6.02, 3277
        // gives 0.1 and -20. Every row keeps one magnitude throughout, and the empty row must give
        // minus infinity like silence.
        QTest::newRow("full scale") << QList<qint16>{32767, -32768, 32767, -32768} << 0.0;
        QTest::newRow("half scale") << QList<qint16>{16384, -16384, 16384, -16384} << -6.02;
        QTest::newRow("a tenth") << QList<qint16>{3277, -3277} << -20.0;
        QTest::newRow("silence") << QList<qint16>{0, 0, 0} << -qInf();
        QTest::newRow("no samples") << QList<qint16>{} << -qInf();
    }

    void levelOfSamples()
    {
        QFETCH(QList<qint16>, samples);
        QFETCH(double, dbfs);
        const double level = VoiceFollower::levelOf(samples.constData(), samples.size());
        // Minus infinity less itself is not a number and would fail the tolerance check, so
        // infinite levels are compared directly.
        if (std::isinf(dbfs))
            QCOMPARE(level, dbfs);
        else
            QVERIFY2(std::abs(level - dbfs) < 0.01, qPrintable(QString::number(level)));
    }

    void levelReachesTheMeterFromAnotherThread()
    {
        VoiceFollower follower;
        LevelMeter meter;
        connect(&follower, &VoiceFollower::level, &meter, &LevelMeter::setLevel);
        QSignalSpy levels(&follower, &VoiceFollower::level);
        const QList<qint16> loud(1600, 16384);
        std::thread streaming([&] {
            for (int i = 0; i < 20; ++i)
                follower.hearSpeech(loud.constData(), loud.size());
        });
        // Joined before the first check: a failed check returns early, and destroying a thread
        // that is still joinable ends the whole program. After the join nothing else is using the
        // follower or the samples.
        streaming.join();
        QTRY_VERIFY(!levels.isEmpty());
        QVERIFY(std::abs(levels.first().first().toDouble() + 6.02) < 0.01);
        // Samples at half of full scale must show as more than four fifths of the meter, so its
        // scale does not run in proportion to amplitude.
        QVERIFY(meter.shown() > 0.8);
    }
};

// The tests build widgets, which need a full QApplication, so the main function without a GUI
// would not do here.
QTEST_MAIN(TestVoiceFollow)
#include "test_voice_follow.moc"
