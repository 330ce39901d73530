// Recognition of the speaker's words, biased to the script: audio from any
// thread, decoding on a worker of its own, hypotheses on the thread the
// recogniser lives on.
#pragma once

#include "voice/speech_models.h"

#include <QObject>
#include <QStringList>

#include <memory>

class SpeechRecognizer : public QObject
{
    Q_OBJECT
public:
    explicit SpeechRecognizer(QObject *parent = nullptr);
    ~SpeechRecognizer() override; // joins its worker

    // The model and the script's tokens; the language model is rebuilt (on
    // the worker) whenever the tokens change. False with a reason when the
    // model lacks its files.
    bool setModel(const SpeechModel &model, QString *reason = nullptr);
    void setScript(const QStringList &tokens);

    // 16 kHz mono signed 16-bit samples; safe from any thread. A bounded
    // queue: if the worker falls behind, the oldest audio is dropped and
    // counted, never blocking the caller.
    void pushAudio(const qint16 *samples, qsizetype count);
    void endOfAudio(); // flush: the utterance in progress is finished

    // Samples dropped because the worker fell behind, since the start.
    qint64 droppedSamples() const;
    // Samples pushed and not yet decoded (nor dropped): how far behind the worker is.
    qint64 pendingSamples() const;

signals:
    // The utterance's newest hypothesis (all its words so far); `final` when
    // it ends. `audioMs`: the audio time the hypothesis reaches, counted from
    // the first sample pushed.
    void heard(const QStringList &words, bool final, qint64 audioMs);
    void failed(const QString &reason); // once, for the user
    // The script's language model is in use; `skipped`: its words the
    // dictionary lacks, which cannot be heard.
    void listening(const QStringList &skipped);
    // The audio pushed before endOfAudio() is decoded.
    void flushed();

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};
