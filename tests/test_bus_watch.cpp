// Reports from a pipeline's bus, posted on GStreamer's threads, reach the
// main thread in order, are logged, and stop with the watch.
#include "capture/bus_watch.h"
#include "capture/capture_devices.h"

#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

namespace {

struct Heard {
    GstMessageType type;
    QString text;
    bool onMainThread;
};

// A pipeline with one element to post from.
struct Pipeline {
    Pipeline()
        : pipeline(ElementHandle::sink(gst_pipeline_new("watched")))
        , element(gst_element_factory_make("identity", "poster"))
    {
        gst_bin_add(GST_BIN(pipeline.get()), element);
    }

    // Onto the pipeline's bus from a thread of its own, as GStreamer's
    // streaming threads post.
    void postFromThread(std::vector<GstMessage *> messages)
    {
        const BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline.get()));
        std::thread poster([&bus, &messages] {
            for (GstMessage *message : messages)
                gst_bus_post(bus.get(), message);
        });
        poster.join();
    }

    GstMessage *warning(const char *text) const
    {
        ErrorHandle error = ErrorHandle::adopt(g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, text));
        return gst_message_new_warning(GST_OBJECT(element), error.get(), "details");
    }
    GstMessage *error(const char *text) const
    {
        ErrorHandle error = ErrorHandle::adopt(g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, text));
        return gst_message_new_error(GST_OBJECT(element), error.get(), "details");
    }

    ElementHandle pipeline;
    GstElement *element; // owned by the pipeline
};

} // namespace

class TestBusWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ensureGstreamer(); }

    // Errors, warnings and the end of the stream arrive in the order posted,
    // on the main thread; the rest is dropped; errors and warnings are logged.
    void deliversReportsInOrderOnTheMainThread()
    {
        Pipeline watched;
        QObject receiver;
        QList<Heard> heard;
        BusWatch watch(watched.pipeline.get(), "test", &receiver, [&heard](GstMessage *message) {
            QString text;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                text = errorOf(message).text;
            else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
                text = warningOf(message).text;
            heard.append(
                {GST_MESSAGE_TYPE(message), text, QThread::currentThread() == QCoreApplication::instance()->thread()});
        });

        QTest::ignoreMessage(QtWarningMsg, "test: warning from poster: running low (details)");
        QTest::ignoreMessage(QtWarningMsg, "test: error from poster: broken (details)");
        watched.postFromThread({
            watched.warning("running low"),
            gst_message_new_info(GST_OBJECT(watched.element), nullptr, "ignored"),
            watched.error("broken"),
            gst_message_new_eos(GST_OBJECT(watched.element)),
        });
        QTRY_COMPARE(heard.size(), 3);
        QCOMPARE(heard[0].type, GST_MESSAGE_WARNING);
        QCOMPARE(heard[0].text, QStringLiteral("running low"));
        QCOMPARE(heard[1].type, GST_MESSAGE_ERROR);
        QCOMPARE(heard[1].text, QStringLiteral("broken"));
        QCOMPARE(heard[2].type, GST_MESSAGE_EOS);
        for (const Heard &one : heard)
            QVERIFY(one.onMainThread);
        const MessageHandle fromInside = MessageHandle::adopt(gst_message_new_eos(GST_OBJECT(watched.element)));
        QVERIFY(isFrom(fromInside.get(), watched.pipeline.get()));
        QVERIFY(!isFrom(fromInside.get(), nullptr));
    }

    // What was posted before the watch ended, or before its receiver went,
    // is never handled.
    void nothingArrivesAfterTheWatchEnds_data()
    {
        QTest::addColumn<bool>("receiverGoes");
        QTest::newRow("watch ended") << false;
        QTest::newRow("receiver deleted") << true;
    }

    void nothingArrivesAfterTheWatchEnds()
    {
        QFETCH(bool, receiverGoes);
        Pipeline watched;
        auto receiver = std::make_unique<QObject>();
        int heard = 0;
        auto watch = std::make_unique<BusWatch>(watched.pipeline.get(), "test", receiver.get(),
                                                [&heard](GstMessage *) { ++heard; });
        watched.postFromThread({gst_message_new_eos(GST_OBJECT(watched.element))});
        if (receiverGoes)
            receiver.reset();
        else
            watch.reset();
        QTest::qWait(100);
        QCOMPARE(heard, 0);
        // Later posts from the pipeline find no one to reach.
        watched.postFromThread({gst_message_new_eos(GST_OBJECT(watched.element))});
        QTest::qWait(50);
        QCOMPARE(heard, 0);
    }
};

QTEST_GUILESS_MAIN(TestBusWatch)
#include "test_bus_watch.moc"
