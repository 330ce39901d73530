// "Follow my voice": the drawer's check box, model pop-up and level meter,
// the stored choice, and the session's sound handed to the follower.
#include "app/app_delegate.h"

#include "capture/capture_session.h"
#include "chrome/level_meter.h"
#include "document/my_doc_view.h"
#include "platform/alerts.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "teleprompter/scroll_view.h"
#include "teleprompter/voice_follower.h"
#include "voice/speech_models.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTextDocument>

#include <limits>

namespace {

std::optional<SpeechModel> modelFor(const QString &language)
{
    return findSpeechModels().model(language);
}

} // namespace

void AppDelegate::setupVoiceFollow()
{
    voiceFollower = new VoiceFollower({}, this);
    const SpeechModelSearch search = findSpeechModels();
    voiceModelPop->clear();
    for (const SpeechModel &model : search.models)
        voiceModelPop->addItem(model.name, model.language);
    if (search.models.isEmpty()) {
        voiceModelPop->setEnabled(false);
        voiceModelPop->setToolTip(
            tr("No speech model is installed. Install one for PocketSphinx (pocketsphinx-en-us for English)."));
    } else {
        voiceModelPop->setToolTip(tr("The language the speaker reads in"));
    }

    myScroll->setStepSource(
        [this](double viewWidth, double timedSpeed) { return voiceFollower->nextX(viewWidth, timedSpeed); });
    connect(myScroll, &scrollView::lineChanged, voiceFollower, [this] {
        m_rollCompared = false;
        voiceFollower->setLine(myScroll->text(), myScroll->wordOffsets());
    });
    // Only an edit that moves text along can part the document from the line.
    connect(documentView->document(), &QTextDocument::contentsChange, this,
            [this](int, int removed, int added) { m_rollCompared = m_rollCompared && removed == added; });
    connect(myScroll, &scrollView::rewound, voiceFollower, &VoiceFollower::restart);
    connect(voiceFollower, &VoiceFollower::level, voiceLevel, &LevelMeter::setLevel);
    connect(voiceFollower, &VoiceFollower::failed, this, [this](const QString &why) {
        tellVoiceProblem(why);
        updateSpeechSink();
    });
}

// Only the controls: following starts once the devices are known.
void AppDelegate::loadVoiceFollow()
{
    const int chosen = voiceModelPop->findData(defaults.stringForKey(SettingKey::VoiceModel).value_or(QString()));
    if (chosen >= 0)
        voiceModelPop->setCurrentIndex(chosen);
    else if (const int english = voiceModelPop->findData(QStringLiteral("en-us")); english >= 0)
        voiceModelPop->setCurrentIndex(english);
    voiceFollowCheck->setChecked(defaults.integerForKey(SettingKey::VoiceFollow) != 0);
    // A reset while following turns it off at once.
    if (!voiceFollowCheck->isChecked() && voiceFollower->isFollowing())
        applyVoiceFollow();
}

void AppDelegate::voiceFollowChanged(QObject *)
{
    const bool on = voiceFollowCheck->isChecked();
    defaults.setInteger(SettingKey::VoiceFollow, on ? 1 : 0);
    // Switching it on again is asking again: every reason may be told anew.
    m_voiceProblemsTold.clear();
    applyVoiceFollow();
}

void AppDelegate::voiceModelChosen(QObject *)
{
    const QString language = voiceModelPop->currentData().toString();
    if (language.isEmpty())
        return;
    defaults.setString(SettingKey::VoiceModel, language);
    if (voiceFollower->isFollowing() && language != m_voiceModelLoaded) {
        voiceFollower->stop();
        applyVoiceFollow();
    }
}

void AppDelegate::applyVoiceFollow()
{
    if (!voiceFollowCheck->isChecked()) {
        voiceFollower->stop();
        updateSpeechSink();
        return;
    }
    const auto fallBack = [this](const QString &why) {
        voiceFollower->stop();
        updateSpeechSink();
        tellVoiceProblem(why);
    };
    const QString language = voiceModelPop->currentData().toString();
    const std::optional<SpeechModel> model = language.isEmpty() ? std::nullopt : modelFor(language);
    if (!model)
        return fallBack(tr("No speech model is installed. Install one for PocketSphinx "
                           "(pocketsphinx-en-us for English) and start the program again."));
    if (language != m_voiceModelLoaded) {
        // The recogniser is replaced: no sound may be on its way into the old one.
        voiceFollower->stop();
        updateSpeechSink();
        QString reason;
        if (!voiceFollower->setModel(*model, &reason))
            return fallBack(tr("The speech model %1 cannot be used: %2").arg(model->name, reason));
        m_voiceModelLoaded = language;
    }
    if (!session || !session->hasInput(MediaKind::Audio))
        return fallBack(tr("No microphone is chosen. Choose one in the devices drawer."));
    voiceFollower->setLine(myScroll->text(), myScroll->wordOffsets());
    if (!voiceFollower->hasSpeakableWords())
        return fallBack(tr("The script has no words that can be recognised."));
    voiceFollower->start(myScroll->point().x());
    updateSpeechSink();
}

void AppDelegate::updateSpeechSink()
{
    if (!session)
        return;
    if (!m_watchingMicrophone) {
        m_watchingMicrophone = true;
        connect(session, &CaptureSession::runtimeError, this, [this](const CaptureFailure &failure) {
            if (voiceFollower->isFollowing())
                voiceFollower->stop();
            else if (!voiceFollowCheck->isChecked())
                return;
            updateSpeechSink();
            tellVoiceProblem(tr("The microphone stopped (%1).").arg(failure.text));
        });
    }
    const bool listening = voiceFollower->isFollowing() && session->hasInput(MediaKind::Audio);
    session->setSpeechSink(listening ? voiceFollower : nullptr);
    if (!listening)
        voiceLevel->setLevel(-std::numeric_limits<double>::infinity());
}

void AppDelegate::tellVoiceProblem(const QString &why)
{
    if (m_voiceProblemsTold.contains(why))
        return;
    m_voiceProblemsTold.append(why);
    AlertRequest request;
    request.messageText = tr("The teleprompter cannot follow your voice");
    request.informativeText = why + u' ' + tr("The line scrolls at the pace of the step slider.");
    m_platform.alerts->runModal(request);
}
