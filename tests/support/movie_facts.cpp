#include "support/movie_facts.h"

#include "capture/capture_devices.h"

#include <QFileInfo>
#include <QUrl>
#include <gst/pbutils/pbutils.h>

static QString capsKind(const GstCaps *caps)
{
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps))
        return {};
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    QString kind = QString::fromLatin1(gst_structure_get_name(structure));
    int version = 0;
    if (gst_structure_get_int(structure, "mpegversion", &version))
        kind += QStringLiteral(",mpegversion=%1").arg(version);
    return kind;
}

static QStringList streamKinds(GList *streams)
{
    QStringList kinds;
    for (GList *item = streams; item; item = item->next) {
        GstCaps *caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(item->data));
        kinds.append(capsKind(caps));
        if (caps)
            gst_caps_unref(caps);
    }
    return kinds;
}

MovieFacts discover(const QString &path)
{
    ensureGstreamer();
    MovieFacts facts;
    GError *error = nullptr;
    GstDiscoverer *discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!discoverer) {
        g_clear_error(&error);
        return facts;
    }
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        facts.discovered = true;
        facts.seconds = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        if (GstDiscovererStreamInfo *top = gst_discoverer_info_get_stream_info(info)) {
            if (GST_IS_DISCOVERER_CONTAINER_INFO(top)) {
                GstCaps *caps = gst_discoverer_stream_info_get_caps(top);
                facts.container = capsKind(caps);
                if (caps)
                    gst_caps_unref(caps);
            }
            g_object_unref(top);
        }
        GList *video = gst_discoverer_info_get_video_streams(info);
        facts.video = streamKinds(video);
        if (video) {
            auto *first = GST_DISCOVERER_VIDEO_INFO(video->data);
            facts.videoSize = QSize(int(gst_discoverer_video_info_get_width(first)),
                                    int(gst_discoverer_video_info_get_height(first)));
        }
        gst_discoverer_stream_info_list_free(video);
        GList *audio = gst_discoverer_info_get_audio_streams(info);
        facts.audio = streamKinds(audio);
        gst_discoverer_stream_info_list_free(audio);
    }
    if (info)
        g_object_unref(info);
    g_clear_error(&error);
    gst_object_unref(discoverer);
    return facts;
}
