/*
 * Carries work from any thread to a receiver's event loop, and uses that to bring a pipeline's bus
 * messages to a handler. A message goes from forward, on the posting thread, through post to
 * Context::deliver, which logs it and then calls the handler. Copies of a MainThreadPost share one
 * State, whose relay pointer, guarded by the lock, tells whether work may still run. Both post and
 * the queued work check that pointer, and close or the receiver's end clears it.
 */
#include "capture/bus_watch.h"

#include "capture/capture_log.h"

#include <mutex>

namespace {

// The receiver's child that posted work is delivered to: it goes with the
// receiver, and with it whatever is still queued.
class Relay final : public QObject
{
public:
    Relay(QObject *receiver, std::function<void()> forget)
        : QObject(receiver)
        , m_forget(std::move(forget))
    { }
    // Clears the shared pointer however the relay dies, so post never queues to a deleted object.
    ~Relay() override { m_forget(); }

private:
    std::function<void()> m_forget;
};

QString sourceName(GstMessage *message)
{
    return GST_MESSAGE_SRC(message) ? QString::fromUtf8(GST_MESSAGE_SRC_NAME(message)) : QStringLiteral("?");
}

MessageText messageText(const ErrorHandle &error, const StringHandle &debug)
{
    MessageText text{QString(), QString::fromUtf8(debug.get())};
    // Without an error the text stays empty and the domain and code stay 0.
    if (error) {
        text.text = QString::fromUtf8(error->message);
        text.domain = error->domain;
        text.code = error->code;
    }
    return text;
}

} // namespace

struct MainThreadPost::State {
    std::mutex lock;
    QObject *relay = nullptr; // null once closed
};

MainThreadPost::MainThreadPost(QObject *receiver)
    : m_state(std::make_shared<State>())
{
    // Weak, so that the relay does not keep the state alive for as long as the receiver lives.
    std::weak_ptr<State> weak = m_state;
    m_state->relay = new Relay(receiver, [weak] {
        if (const std::shared_ptr<State> state = weak.lock()) {
            std::lock_guard guard(state->lock);
            state->relay = nullptr;
        }
    });
}

bool MainThreadPost::post(std::function<void()> work) const
{
    if (!m_state)
        return false;
    // Held while posting, so the relay cannot go in between.
    std::lock_guard guard(m_state->lock);
    if (!m_state->relay)
        return false;
    QMetaObject::invokeMethod(
        m_state->relay,
        [state = m_state, work = std::move(work)] {
            {
                // Checked again because close may have come after the queueing. The lock is let go
                // before work runs, as work may call post or close, which take the same
                // non-recursive mutex.
                std::lock_guard open(state->lock);
                if (!state->relay)
                    return;
            }
            work();
        },
        Qt::QueuedConnection);
    return true;
}

void MainThreadPost::close() const
{
    if (!m_state)
        return;
    QObject *relay = nullptr;
    {
        std::lock_guard guard(m_state->lock);
        // Taken out under the lock, so a second close finds null and deletes nothing.
        relay = std::exchange(m_state->relay, nullptr);
    }
    // Later: this may run inside work the relay is delivering.
    if (relay)
        relay->deleteLater();
}

MessageText errorOf(GstMessage *message)
{
    ErrorHandle error;
    StringHandle debug;
    gst_message_parse_error(message, error.out(), debug.out());
    return messageText(error, debug);
}

MessageText warningOf(GstMessage *message)
{
    ErrorHandle warning;
    StringHandle debug;
    gst_message_parse_warning(message, warning.out(), debug.out());
    return messageText(warning, debug);
}

bool isFrom(GstMessage *message, GstElement *element)
{
    GstObject *source = GST_MESSAGE_SRC(message);
    // A source element may be a bin whose inner element posts the message, so ancestors count too.
    return element && source
           && (source == GST_OBJECT_CAST(element) || gst_object_has_as_ancestor(source, GST_OBJECT_CAST(element)));
}

// What the posted work needs; it may outlive the bus's hold on the context.
struct BusWatch::Context {
    QByteArray name;
    GstElement *pipeline; // kept alive by the watch, which is open while work runs
    Handler handler;
    MainThreadPost post;

    void deliver(GstMessage *message) const
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            const MessageText error = errorOf(message);
            qCWarning(lcCapture, "%s: error from %s: %s (%s)", name.constData(), qUtf8Printable(sourceName(message)),
                      qUtf8Printable(error.text), qUtf8Printable(error.debug));
            // The name "capture" gives "vellicue-capture-error".
            const QByteArray graph = "vellicue-" + name + "-error";
            GST_DEBUG_BIN_TO_DOT_FILE_WITH_TS(GST_BIN_CAST(pipeline), GST_DEBUG_GRAPH_SHOW_ALL, graph.constData());
            break;
        }
        case GST_MESSAGE_WARNING: {
            const MessageText warning = warningOf(message);
            qCWarning(lcCapture, "%s: warning from %s: %s (%s)", name.constData(), qUtf8Printable(sourceName(message)),
                      qUtf8Printable(warning.text), qUtf8Printable(warning.debug));
            break;
        }
        // Only the end of the stream gets here, as forward passes on nothing else.
        default:
            qCDebug(lcCapture, "%s: %s from %s", name.constData(), GST_MESSAGE_TYPE_NAME(message),
                    qUtf8Printable(sourceName(message)));
            break;
        }
        // Last, because the handler may destroy the watch and let go of the pipeline, as
        // CaptureSession does on an error. The queued work's own reference keeps this context
        // alive until the call returns.
        handler(message);
    }
};

BusWatch::BusWatch(GstElement *pipeline, const char *name, QObject *receiver, Handler handler)
    : m_pipeline(ElementHandle::ref(pipeline))
    , m_bus(BusHandle::adopt(gst_element_get_bus(pipeline)))
    , m_post(receiver)
{
    auto context = std::make_shared<Context>(Context{QByteArray(name), pipeline, std::move(handler), m_post});
    // The bus owns one reference to the context and drops it when the
    // handler is taken off.
    gst_bus_set_sync_handler(m_bus.get(), &BusWatch::forward, new std::shared_ptr<Context>(std::move(context)),
                             [](gpointer data) { delete static_cast<std::shared_ptr<Context> *>(data); });
}

BusWatch::~BusWatch()
{
    // Closed first, so messages still queued do not run with the context's unowned pipeline
    // pointer once m_pipeline is released.
    m_post.close();
    gst_bus_set_sync_handler(m_bus.get(), nullptr, nullptr, nullptr);
}

// On the thread that posted the message.
GstBusSyncReply BusWatch::forward(GstBus *, GstMessage *message, gpointer data)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING:
    case GST_MESSAGE_EOS: {
        const std::shared_ptr<Context> &context = *static_cast<std::shared_ptr<Context> *>(data);
        // The work copies the shared pointer, since the bus deletes its own when the handler is
        // taken off.
        context->post.post([context, held = MessageHandle::ref(message)] { context->deliver(held.get()); });
        break;
    }
    default:
        break;
    }
    return GST_BUS_DROP;
}
