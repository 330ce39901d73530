// PocketSphinx over a stream of 16 kHz mono samples: utterances found by its
// voice activity detection, a hypothesis for each stretch of speech decoded.
// Works on the calling thread; SpeechRecognizer runs it on a worker.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct ps_decoder_s;

class SpeechDecoder
{
public:
    struct Hypothesis {
        QStringList words; // all the utterance's words so far
        bool final = false;
        qint64 audioMs = 0; // the stream time the hypothesis reaches
    };
    using Report = std::function<void(const Hypothesis &)>;

    static constexpr int kSampleRate = 16000;

    // A decoder for the acoustic model folder, an ARPA or binary language
    // model and a dictionary; nothing and a reason when PocketSphinx refuses them.
    static std::unique_ptr<SpeechDecoder> open(const QString &acousticModel, const QString &languageModel,
                                               const QString &dictionary, QString *error);
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder &) = delete;
    SpeechDecoder &operator=(const SpeechDecoder &) = delete;

    // Samples that start at sample `position` of the stream (later than the
    // last ones where audio was dropped).
    void process(const qint16 *samples, qsizetype count, qint64 position, const Report &report);
    // Ends the utterance in progress as if silence had followed.
    void finish(const Report &report);

private:
    explicit SpeechDecoder(ps_decoder_s *decoder);
    QStringList hypothesis() const;
    void endUtterance(const Report &report);

    ps_decoder_s *m_decoder;
    bool m_speaking = false;
    qint64 m_position = 0; // the stream's samples decoded so far
    QStringList m_reported;
    qint64 m_reportedAt = -1;
};
