/*
 * Follows speech on a thread of its own, so that callers need not wait for decoding. Public calls
 * go to Worker, which puts audio and settings in shared state under a mutex and wakes its thread.
 * There run() takes them out in batches, rebuilds the decoder when the model or script has
 * changed, and decodes the audio in order. Results and failures go back as queued calls that emit
 * the signals on the recogniser's thread. Nothing is decoded until both a model and a script have
 * been set.
 */
#include "voice/speech_recognizer.h"

#include "voice/language_model.h"
#include "voice/pronunciations.h"
#include "voice/speech_decoder.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcRecognition, "vellicue.voice.recognition", QtInfoMsg)

// Audio older than this is of no use to follow the speaker: when the worker
// is that far behind, the oldest goes.
constexpr qsizetype kMaxQueuedSamples = 10 * SpeechDecoder::kSampleRate;

// The flush brings out write errors that buffering would otherwise hide until the file is closed.
bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

class SpeechRecognizer::Worker
{
public:
    explicit Worker(SpeechRecognizer *owner)
        : m_owner(owner)
        , m_thread([this] { run(); })
    { }
    // The flag is set under the lock, or the thread could miss it between testing the condition
    // and going to sleep. Joining comes before the members go, as the thread uses them; audio
    // still queued is abandoned.
    ~Worker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // A null pointer leaves that half as it was, so model and script can arrive in either order.
    // Several changes made while the worker is busy end in one apply() with the latest of both.
    void configure(const SpeechModel *model, const QStringList *tokens)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (model)
                m_model = *model;
            if (tokens)
                m_tokens = *tokens;
            ++m_configuration;
        }
        m_wake.notify_one();
    }

    void push(const qint16 *samples, qsizetype count)
    {
        // Copied before the lock is taken, which keeps the lock short and lets the caller reuse
        // its buffer on return.
        Block block{std::vector<qint16>(samples, samples + count), 0, false};
        {
            const std::lock_guard lock(m_mutex);
            // Positions count every sample pushed, including ones dropped later, so the stream
            // time stays true across gaps.
            block.position = m_pushed;
            m_pushed += count;
            m_queued += count;
            m_queue.push_back(std::move(block));
            dropOldest();
        }
        m_wake.notify_one();
    }

    void endOfAudio()
    {
        {
            const std::lock_guard lock(m_mutex);
            // Queued behind the audio pushed so far, so it takes effect only after that has been
            // decoded or dropped.
            m_queue.push_back(Block{{}, m_pushed, true});
        }
        m_wake.notify_one();
    }

    qint64 dropped() const { return m_dropped; }
    qint64 pending() const
    {
        const std::lock_guard lock(m_mutex);
        // A block counts as done only when it has been dealt with whole, so one in progress is
        // still pending in full.
        return m_pushed - m_dropped - m_done;
    }

private:
    struct Block {
        std::vector<qint16> samples;
        qint64 position; // of its first sample in the stream
        bool endOfAudio;
    };

    // Under the lock. Ends of audio stay: whoever waits for them still gets them.
    void dropOldest()
    {
        // The limit is 160 000 samples. With 161 600 queued and 4 000 of them in the oldest block,
        // its first 1 600 go and its position moves on by as much, which tells the decoder of the
        // gap.
        for (auto it = m_queue.begin(); m_queued > kMaxQueuedSamples && it != m_queue.end();) {
            const qsizetype drop = std::min<qsizetype>(m_queued - kMaxQueuedSamples, qsizetype(it->samples.size()));
            it->samples.erase(it->samples.begin(), it->samples.begin() + drop);
            it->position += drop;
            m_queued -= drop;
            m_dropped += drop;
            it = it->samples.empty() && !it->endOfAudio ? m_queue.erase(it) : std::next(it);
        }
    }

    void run()
    {
        for (;;) {
            std::deque<Block> blocks;
            SpeechModel model;
            QStringList tokens;
            bool reconfigure = false;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty() || m_configuration != m_applied; });
                if (m_stopping)
                    return;
                if (m_configuration != m_applied) {
                    // Noted before the work starts: a change that comes in during apply() raises
                    // the counter again and gets its own round.
                    m_applied = m_configuration;
                    model = m_model;
                    tokens = m_tokens;
                    reconfigure = true;
                }
                // The whole queue is taken at once, so callers can push while the batch is
                // decoded. Blocks taken no longer count toward the limit, and new audio can fill
                // the queue again meanwhile.
                blocks.swap(m_queue);
                m_queued = 0;
            }
            if (reconfigure)
                apply(model, tokens);
            for (const Block &block : blocks) {
                if (m_stopping) // quitting need not wait for ten seconds of audio to be decoded
                    return;
                decode(block);
                // Added after decoding, so when nothing is pending the block's hypotheses have
                // already been posted.
                m_done += qint64(block.samples.size());
            }
            reportDrops();
        }
    }

    // Hypotheses handed to the recogniser's thread.
    SpeechDecoder::Report reporter() const
    {
        // Owner and hypothesis are captured by value because the call runs later, on another
        // thread; Qt discards it if the owner is destroyed first.
        return [owner = m_owner](const SpeechDecoder::Hypothesis &hypothesis) {
            QMetaObject::invokeMethod(
                owner,
                [owner, hypothesis] { emit owner->heard(hypothesis.words, hypothesis.final, hypothesis.audioMs); },
                Qt::QueuedConnection);
        };
    }

    void decode(const Block &block)
    {
        const SpeechDecoder::Report report = reporter();
        if (block.endOfAudio) {
            if (m_decoder)
                m_decoder->finish(report);
            // Posted after the final hypothesis and to the same thread, so it arrives after it. It
            // is sent without a decoder too, so that whoever waits gets an answer.
            SpeechRecognizer *owner = m_owner;
            QMetaObject::invokeMethod(
                owner, [owner] { emit owner->flushed(); }, Qt::QueuedConnection);
        } else if (m_decoder) {
            m_decoder->process(block.samples.data(), qsizetype(block.samples.size()), block.position, report);
        }
    }

    // A new model or script: the utterance in progress ends, and a decoder
    // for the script's words takes over.
    void apply(const SpeechModel &model, const QStringList &tokens)
    {
        const bool sameModel =
            model.acousticModel == m_decodedModel.acousticModel && model.dictionary == m_decodedModel.dictionary;
        // A failed attempt leaves no decoder, so asking again with the same settings tries them
        // anew.
        if (m_decoder && sameModel && tokens == m_decodedTokens)
            return;
        if (m_decoder)
            m_decoder->finish(reporter());
        m_decoder.reset();
        m_decodedModel = model;
        m_decodedTokens = tokens;
        // Not reported as a failure: one half may simply not be set yet. Without a decoder, audio
        // is passed over.
        if (!model.isValid() || tokens.isEmpty())
            return;

        // The whole dictionary takes some 10 MB as it is read, and a tenth of a
        // second to read again: it is kept only while the script's model is built.
        QString error;
        Pronunciations pronunciations;
        if (!pronunciations.read(model.dictionary, &error))
            return fail(error);
        const ScriptLanguageModel script = buildScriptLanguageModel(tokens, pronunciations);
        if (script.isEmpty())
            return fail(
                QStringLiteral("none of the script's words is in the %1 pronunciation dictionary").arg(model.name));
        if (!script.skipped.isEmpty())
            qCInfo(lcRecognition).noquote() << "words of the script that cannot be heard (not in the dictionary):"
                                            << script.skipped.join(QStringLiteral(", "));

        // PocketSphinx reads its models from files: a folder only this user
        // can read, gone once the decoder has them.
        const QTemporaryDir folder;
        const QString lmPath = folder.filePath(QStringLiteral("script.lm"));
        const QString dictPath = folder.filePath(QStringLiteral("script.dict"));
        if (!folder.isValid() || !writeFile(lmPath, script.arpa) || !writeFile(dictPath, script.dictionary))
            return fail(QStringLiteral("cannot write the script's language model to a temporary folder"));
        m_decoder = SpeechDecoder::open(model.acousticModel, lmPath, dictPath, &error);
        if (!m_decoder)
            return fail(error);
        // After a success the same failure is news again.
        m_lastFailure.clear();
        SpeechRecognizer *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, skipped = script.skipped] { emit owner->listening(skipped); }, Qt::QueuedConnection);
    }

    // The same failure again (the script edited, still in another language) is not news.
    void fail(const QString &reason)
    {
        if (reason == m_lastFailure)
            return;
        m_lastFailure = reason;
        qCWarning(lcRecognition).noquote() << "cannot follow the voice:" << reason;
        SpeechRecognizer *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, reason] { emit owner->failed(reason); }, Qt::QueuedConnection);
    }

    void reportDrops()
    {
        // Read once, so that the total compared, logged and remembered is the same. 24 000 samples
        // show as 1500 ms.
        const qint64 dropped = m_dropped;
        if (dropped == m_droppedReported)
            return;
        qCWarning(lcRecognition) << "recognition fell behind; audio dropped so far:"
                                 << dropped * 1000 / SpeechDecoder::kSampleRate << "ms";
        m_droppedReported = dropped;
    }

    // The owner outlives the thread, which is joined when the owner destroys its worker.
    SpeechRecognizer *const m_owner;

    // Shared with the callers, under the lock.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Block> m_queue;
    qsizetype m_queued = 0;
    qint64 m_pushed = 0;
    SpeechModel m_model;
    QStringList m_tokens;
    quint64 m_configuration = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<qint64> m_dropped{0};
    std::atomic<qint64> m_done{0}; // samples decoded, or passed over without a decoder

    // The worker's own.
    quint64 m_applied = 0;
    SpeechModel m_decodedModel;
    QStringList m_decodedTokens;
    std::unique_ptr<SpeechDecoder> m_decoder;
    qint64 m_droppedReported = 0;
    QString m_lastFailure;

    std::thread m_thread; // last: starts once everything above is set up
};

SpeechRecognizer::SpeechRecognizer(QObject *parent)
    : QObject(parent)
    , m_worker(std::make_unique<Worker>(this))
{ }

// Defined here, where Worker is a complete type, as its unique_ptr needs.
SpeechRecognizer::~SpeechRecognizer() = default;

// True means only that the files exist and the model was handed on: loading happens later on the
// worker, and trouble there comes as failed(). On false the earlier model stays in use.
bool SpeechRecognizer::setModel(const SpeechModel &model, QString *reason)
{
    QStringList missing;
    if (!QFile::exists(model.acousticModel + QStringLiteral("/mdef"))
        || !QFile::exists(model.acousticModel + QStringLiteral("/feat.params")))
        missing << QStringLiteral("an acoustic model");
    if (!QFile::exists(model.dictionary))
        missing << QStringLiteral("a pronunciation dictionary");
    if (!missing.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("the speech model %1 lacks %2")
                          .arg(model.name.isEmpty() ? model.acousticModel : model.name,
                               missing.join(QStringLiteral(" and ")));
        return false;
    }
    m_worker->configure(&model, nullptr);
    return true;
}

// An empty list takes the decoder away until there is a script again.
void SpeechRecognizer::setScript(const QStringList &tokens)
{
    m_worker->configure(nullptr, &tokens);
}

void SpeechRecognizer::pushAudio(const qint16 *samples, qsizetype count)
{
    if (samples && count > 0)
        m_worker->push(samples, count);
}

void SpeechRecognizer::endOfAudio()
{
    m_worker->endOfAudio();
}

qint64 SpeechRecognizer::droppedSamples() const
{
    return m_worker->dropped();
}

qint64 SpeechRecognizer::pendingSamples() const
{
    return m_worker->pending();
}
