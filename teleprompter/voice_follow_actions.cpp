// "Follow my voice": the drawer's check box, model pop-up and level meter,
// the stored choice, and the session's sound handed to the follower.
#include "app/app_delegate.h"

#include "capture/capture_session.h"
#include "chrome/level_meter.h"
#include "document/my_doc_view.h"
#include "document/reading_place.h"
#include "platform/alerts.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/voice_follow_state.h"
#include "teleprompter/voice_follower.h"
#include "voice/speech_models.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QTextDocument>

#include <limits>

namespace {

// Asks for the installed models at each call instead of keeping the list the pop-up was filled
// from; empty when none matches the language.
std::optional<SpeechModel> modelFor(const QString &language)
{
    return findSpeechModels().model(language);
}

} // namespace

// Needs the drawer's controls, myScroll and documentView to exist already. Meant for a single
// call: it makes a new follower and adds connections each time.
void AppDelegate::setupVoiceFollow()
{
    VoiceFollowState &v = *m_voiceFollow;
    v.voiceFollower = new VoiceFollower({}, this);
    const SpeechModelSearch search = findSpeechModels();
    v.voiceModelPop->clear();
    for (const SpeechModel &model : search.models)
        v.voiceModelPop->addItem(model.name, model.language);
    if (search.models.isEmpty()) {
        v.voiceModelPop->setEnabled(false);
        v.voiceModelPop->setToolTip(
            tr("No speech model is installed. Install one for PocketSphinx (pocketsphinx-en-us for English)."));
    } else {
        v.voiceModelPop->setToolTip(tr("The language the speaker reads in"));
    }

    // Asked by scrollView::moveText() at each step while the line moves. An empty answer lets the
    // timed step go on, so the source can stay set while following is off.
    myScroll->setStepSource([follower = v.voiceFollower](double viewWidth, double timedSpeed) {
        return follower->nextX(viewWidth, timedSpeed);
    });
    // A new text or font makes the word offsets stale, so both go to the follower again. setText()
    // emits rewound first, so the follower restarts before it gets the new line.
    connect(myScroll, &scrollView::lineChanged, v.voiceFollower, [this] {
        m_voiceFollow->rollCompared = false;
        m_voiceFollow->voiceFollower->setLine(myScroll->text(), myScroll->wordOffsets());
    });
    // Only an edit that moves text along can part the document from the line.
    connect(documentView->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        // This can only clear the flag; once false it stays so until spokenRollTop() compares
        // again.
        m_voiceFollow->rollCompared = m_voiceFollow->rollCompared && removed == added;
    });
    connect(myScroll, &scrollView::rewound, v.voiceFollower, &VoiceFollower::restart);
    connect(v.voiceFollower, &VoiceFollower::level, v.voiceLevel, &LevelMeter::setLevel);
    connect(v.voiceFollower, &VoiceFollower::failed, this, [this](const QString &why) {
        tellVoiceProblem(why);
        updateSpeechSink();
    });
}

// Only the controls: following starts once the devices are known.
void AppDelegate::loadVoiceFollow()
{
    VoiceFollowState &v = *m_voiceFollow;
    // With no stored language, or one whose model is gone, findData() gives -1; en-us is tried
    // next, and failing that the pop-up keeps its current entry.
    const int chosen = v.voiceModelPop->findData(defaults.stringForKey(SettingKey::VoiceModel).value_or(QString()));
    if (chosen >= 0)
        v.voiceModelPop->setCurrentIndex(chosen);
    else if (const int english = v.voiceModelPop->findData(QStringLiteral("en-us")); english >= 0)
        v.voiceModelPop->setCurrentIndex(english);
    v.voiceFollowCheck->setChecked(defaults.integerForKey(SettingKey::VoiceFollow) != 0);
    // A reset while following turns it off at once.
    if (!v.voiceFollowCheck->isChecked() && v.voiceFollower->isFollowing())
        applyVoiceFollow();
}

void AppDelegate::voiceFollowChanged(QObject *)
{
    VoiceFollowState &v = *m_voiceFollow;
    const bool on = v.voiceFollowCheck->isChecked();
    // Stored before it is known whether following can start. A failure leaves the box and the
    // setting on, so a later applyVoiceFollow() can still succeed.
    defaults.setInteger(SettingKey::VoiceFollow, on ? 1 : 0);
    // Switching it on again is asking again: every reason may be told anew.
    v.problemsTold.clear();
    applyVoiceFollow();
}

void AppDelegate::voiceModelChosen(QObject *)
{
    VoiceFollowState &v = *m_voiceFollow;
    const QString language = v.voiceModelPop->currentData().toString();
    // An empty pop-up has no current data; leaving here keeps the stored language.
    if (language.isEmpty())
        return;
    defaults.setString(SettingKey::VoiceModel, language);
    // When not following, the choice is only stored, and applyVoiceFollow() loads the model at the
    // next start.
    if (v.voiceFollower->isFollowing() && language != v.modelLoaded) {
        v.voiceFollower->stop();
        applyVoiceFollow();
    }
}

// Brings the follower into line with the check box. The model, the microphone and the script's
// words are checked in that order, and the first that is lacking is the reason told.
void AppDelegate::applyVoiceFollow()
{
    VoiceFollowState &v = *m_voiceFollow;
    if (!v.voiceFollowCheck->isChecked()) {
        v.voiceFollower->stop();
        updateSpeechSink();
        return;
    }
    // The follower stops first because updateSpeechSink() decides by isFollowing() whether to
    // detach the sound.
    const auto fallBack = [this](const QString &why) {
        m_voiceFollow->voiceFollower->stop();
        updateSpeechSink();
        tellVoiceProblem(why);
    };
    const QString language = v.voiceModelPop->currentData().toString();
    const std::optional<SpeechModel> model = language.isEmpty() ? std::nullopt : modelFor(language);
    if (!model)
        return fallBack(tr("No speech model is installed. Install one for PocketSphinx "
                           "(pocketsphinx-en-us for English) and start the program again."));
    if (language != v.modelLoaded) {
        // The recogniser is replaced: no sound may be on its way into the old one.
        v.voiceFollower->stop();
        updateSpeechSink();
        QString reason;
        if (!v.voiceFollower->setModel(*model, &reason))
            return fallBack(tr("The speech model %1 cannot be used: %2").arg(model->name, reason));
        // Noted only after the model was accepted, so a failed load is tried again at the next
        // call.
        v.modelLoaded = language;
    }
    if (!session || !session->hasInput(MediaKind::Audio))
        return fallBack(tr("No microphone is chosen. Choose one in the devices drawer."));
    // Must come before hasSpeakableWords(), which looks at the words of the line last set.
    v.voiceFollower->setLine(myScroll->text(), myScroll->wordOffsets());
    if (!v.voiceFollower->hasSpeakableWords())
        return fallBack(tr("The script has no words that can be recognised."));
    // Starts from the line's present x, so it goes on from where it stands. The sink is attached
    // afterwards, as it is given only to a follower that is following.
    v.voiceFollower->start(myScroll->point().x());
    updateSpeechSink();
}

std::optional<double> AppDelegate::spokenRollTop(double timedSpeed)
{
    VoiceFollowState &v = *m_voiceFollow;
    // The line read from somewhere else than this document (a file dropped
    // on the strip) has no place in it.
    if (!v.voiceFollower->isFollowing())
        return std::nullopt;
    if (!v.rollCompared) {
        // The same replacement as in scrollView::setText(): "one\ntwo" matches the line "one two".
        // It swaps one character for one, so an index in the line is also the index in the
        // document, which readingTop() below relies on.
        v.rollShowsLine = documentView->toPlainText().replace(u'\n', u' ') == myScroll->text();
        v.rollCompared = true;
    }
    if (!v.rollShowsLine)
        return std::nullopt;
    const QScrollBar *bar = documentView->verticalScrollBar();
    const double height = documentView->viewport()->height();
    const QTextDocument &document = *documentView->document();
    // The lambda holds locals by reference, so it is valid only during this call.
    return v.voiceFollower->nextRollTop([&](qsizetype character) { return readingTop(document, character, height); },
                                        bar->value(), bar->maximum(), timedSpeed);
}

void AppDelegate::voiceFollowLineMovedTo(double x)
{
    if (m_voiceFollow->voiceFollower->isFollowing())
        m_voiceFollow->voiceFollower->takeOverAt(x);
}

void AppDelegate::voiceFollowRollMoved()
{
    m_voiceFollow->voiceFollower->releaseRoll();
}

// To be called after each change of the follower's state: it gives the session's sound to the
// follower or takes it away.
void AppDelegate::updateSpeechSink()
{
    VoiceFollowState &v = *m_voiceFollow;
    if (!session)
        return;
    // Connected once only; this function runs often, and each further connection would handle the
    // same error again.
    if (!v.watchingMicrophone) {
        v.watchingMicrophone = true;
        connect(session, &CaptureSession::runtimeError, this, [this](const CaptureFailure &failure) {
            // An error is told if the follower was running or the box is on; with both off it
            // passes silently.
            if (m_voiceFollow->voiceFollower->isFollowing())
                m_voiceFollow->voiceFollower->stop();
            else if (!m_voiceFollow->voiceFollowCheck->isChecked())
                return;
            updateSpeechSink();
            tellVoiceProblem(tr("The microphone stopped (%1).").arg(failure.text));
        });
    }
    const bool listening = v.voiceFollower->isFollowing() && session->hasInput(MediaKind::Audio);
    session->setSpeechSink(listening ? v.voiceFollower : nullptr);
    // Without a sink no more levels arrive, so the meter would stay at its last reading.
    if (!listening)
        v.voiceLevel->setLevel(-std::numeric_limits<double>::infinity());
}

void AppDelegate::tellVoiceProblem(const QString &why)
{
    VoiceFollowState &v = *m_voiceFollow;
    if (v.problemsTold.contains(why))
        return;
    // Noted before the alert runs, so the same reason arriving while it is open brings no second
    // one. Reasons are compared as whole texts: another error text counts as a new problem.
    v.problemsTold.append(why);
    AlertRequest request;
    request.messageText = tr("The teleprompter cannot follow your voice");
    request.informativeText = why + u' ' + tr("The line scrolls at the pace of the step slider.");
    m_platform.alerts->runModal(request);
}
