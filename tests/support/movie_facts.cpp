/*
 * Runs GStreamer's discoverer over a local file and copies its findings into plain values.
 * discover() returns early, with discovered still false, when the discoverer cannot be made or
 * does not report OK. After that, capsKind() reduces the caps of the container and of each stream
 * to a short name.
 */
#include "support/movie_facts.h"

#include "capture/capture_devices.h"
#include "capture/gst_handles.h"

#include <QFileInfo>
#include <QUrl>

static QString capsKind(const GstCaps *caps)
{
    // Such caps have no first structure to read. The empty string still takes the stream's place
    // in the list.
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps))
        return {};
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    QString kind = QString::fromLatin1(gst_structure_get_name(structure));
    int version = 0;
    // The name "audio/mpeg" covers both MP3 and AAC, so the version tells them apart: AAC may read
    // "audio/mpeg,mpegversion=4".
    if (gst_structure_get_int(structure, "mpegversion", &version))
        kind += QStringLiteral(",mpegversion=%1").arg(version);
    return kind;
}

static QStringList streamKinds(const StreamInfoListHandle &streams)
{
    QStringList kinds;
    for (GList *item = streams.get(); item; item = item->next) {
        const CapsHandle caps =
            CapsHandle::adopt(gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(item->data)));
        kinds.append(capsKind(caps.get()));
    }
    return kinds;
}

MovieFacts discover(const QString &path)
{
    ensureGstreamer();
    MovieFacts facts;
    ErrorHandle error;
    const DiscovererHandle discoverer = DiscovererHandle::adopt(gst_discoverer_new(10 * GST_SECOND, error.out()));
    if (!discoverer)
        return facts;
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    const DiscovererInfoHandle info =
        DiscovererInfoHandle::adopt(gst_discoverer_discover_uri(discoverer.get(), uri.constData(), error.out()));
    if (!info || gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK)
        return facts;
    facts.discovered = true;
    // Durations come in nanoseconds; the cast keeps the fraction, so 2500000000 gives 2.5.
    facts.seconds = double(gst_discoverer_info_get_duration(info.get())) / GST_SECOND;
    const StreamInfoHandle top = StreamInfoHandle::adopt(gst_discoverer_info_get_stream_info(info.get()));
    // A bare elementary stream has no container on top, and the field then stays empty.
    if (top && GST_IS_DISCOVERER_CONTAINER_INFO(top.get()))
        facts.container = capsKind(CapsHandle::adopt(gst_discoverer_stream_info_get_caps(top.get())).get());
    const StreamInfoListHandle video = StreamInfoListHandle::adopt(gst_discoverer_info_get_video_streams(info.get()));
    facts.video = streamKinds(video);
    // An empty GLib list is a null pointer, so without video the size stays invalid.
    if (video) {
        auto *first = GST_DISCOVERER_VIDEO_INFO(video.get()->data);
        facts.videoSize =
            QSize(int(gst_discoverer_video_info_get_width(first)), int(gst_discoverer_video_info_get_height(first)));
    }
    facts.audio = streamKinds(StreamInfoListHandle::adopt(gst_discoverer_info_get_audio_streams(info.get())));
    return facts;
}
