#include "voice/speech_decoder.h"

#include <pocketsphinx.h>

namespace {

// Audio is decoded in steps this long, and a hypothesis asked for after each:
// the words a speaker reads show within a step or two.
constexpr qsizetype kStepSamples = SpeechDecoder::kSampleRate / 10;
// An unchanged hypothesis is reported again this often, so that its time goes on.
constexpr qint64 kRepeatMs = 200;

qint64 millisecondsAt(qint64 samples)
{
    return samples * 1000 / SpeechDecoder::kSampleRate;
}

} // namespace

std::unique_ptr<SpeechDecoder> SpeechDecoder::open(const QString &acousticModel, const QString &languageModel,
                                                   const QString &dictionary, QString *error)
{
    const QByteArray hmm = acousticModel.toLocal8Bit();
    const QByteArray lm = languageModel.toLocal8Bit();
    const QByteArray dict = dictionary.toLocal8Bit();
    // PocketSphinx logs every step of loading; the reason for a refusal is ours to give.
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-logfn", "/dev/null", nullptr);
    ps_decoder_t *decoder = config ? ps_init(config) : nullptr;
    if (config)
        cmd_ln_free_r(config); // the decoder holds its own reference
    if (!decoder || ps_start_utt(decoder) < 0) {
        if (decoder)
            ps_free(decoder);
        if (error)
            *error = QStringLiteral("PocketSphinx cannot use the speech model %1 with the language model %2")
                         .arg(acousticModel, languageModel);
        return nullptr;
    }
    return std::unique_ptr<SpeechDecoder>(new SpeechDecoder(decoder));
}

SpeechDecoder::SpeechDecoder(ps_decoder_s *decoder)
    : m_decoder(decoder)
{ }

SpeechDecoder::~SpeechDecoder()
{
    ps_end_utt(m_decoder);
    ps_free(m_decoder);
}

void SpeechDecoder::process(const qint16 *samples, qsizetype count, qint64 position, const Report &report)
{
    m_position = std::max(m_position, position);
    for (qsizetype done = 0; done < count;) {
        const qsizetype step = std::min(kStepSamples, count - done);
        ps_process_raw(m_decoder, samples + done, size_t(step), FALSE, FALSE);
        done += step;
        m_position += step;
        const bool inSpeech = ps_get_in_speech(m_decoder) != 0;
        if (!m_speaking) {
            m_speaking = inSpeech;
            if (!m_speaking)
                continue;
        } else if (!inSpeech) {
            endUtterance(report);
            continue;
        }
        const QStringList words = hypothesis();
        const qint64 now = millisecondsAt(m_position);
        if (!words.isEmpty() && (words != m_reported || now - m_reportedAt >= kRepeatMs)) {
            m_reported = words;
            m_reportedAt = now;
            report({words, false, now});
        }
    }
}

void SpeechDecoder::finish(const Report &report)
{
    endUtterance(report);
}

void SpeechDecoder::endUtterance(const Report &report)
{
    ps_end_utt(m_decoder);
    const QStringList words = hypothesis();
    // An utterance that never said a word ends unheard; one that was reported ends in a final hypothesis.
    if (!words.isEmpty() || !m_reported.isEmpty())
        report({words, true, millisecondsAt(m_position)});
    m_speaking = false;
    m_reported.clear();
    m_reportedAt = -1;
    ps_start_utt(m_decoder);
}

QStringList SpeechDecoder::hypothesis() const
{
    const char *text = ps_get_hyp(m_decoder, nullptr);
    return text ? QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts) : QStringList();
}
