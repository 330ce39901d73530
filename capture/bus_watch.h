// Reports from GStreamer's threads handed to the main thread.
//
// MainThreadPost queues work from any thread into a receiver's event loop
// for as long as the receiver wants it: once it is closed, or the receiver
// is gone, nothing posted runs, not even what was queued before.
//
// BusWatch watches a pipeline's bus: errors, warnings and the end of the
// stream reach a handler on the receiver's thread, in the order they were
// posted; warnings and errors are logged, and an error dumps the pipeline's
// graph (GST_DEBUG_DUMP_DOT_DIR). Every other message is dropped on the
// thread that posted it. Messages still on their way when the watch ends
// are dropped too, so a handler never hears of a pipeline torn down since.
#pragma once

#include "capture/gst_handles.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>

class MainThreadPost
{
public:
    MainThreadPost() = default; // posts nothing
    // On the receiver's thread.
    explicit MainThreadPost(QObject *receiver);

    // From any thread; false when nothing will run.
    bool post(std::function<void()> work) const;
    // On the receiver's thread: this post and its copies run nothing more.
    void close() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

class BusWatch
{
public:
    using Handler = std::function<void(GstMessage *message)>;

    // name: the pipeline's part in the log and in the graph's file name.
    BusWatch(GstElement *pipeline, const char *name, QObject *receiver, Handler handler);
    BusWatch(const BusWatch &) = delete;
    BusWatch &operator=(const BusWatch &) = delete;
    ~BusWatch();

private:
    struct Context;

    static GstBusSyncReply forward(GstBus *bus, GstMessage *message, gpointer data);

    ElementHandle m_pipeline;
    BusHandle m_bus;
    MainThreadPost m_post;
};

// A message's error or warning text and its debug details, for a log line,
// and which error it is (GST_RESOURCE_ERROR_NO_SPACE_LEFT, say).
struct MessageText {
    QString text;
    QString debug;
    GQuark domain = 0;
    int code = 0;
};
MessageText errorOf(GstMessage *message);
MessageText warningOf(GstMessage *message);

// Whether a message came from the element or from inside it.
bool isFrom(GstMessage *message, GstElement *element);
