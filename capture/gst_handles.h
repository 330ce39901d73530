// Small owning handles for GStreamer and GLib objects, so that no code
// outside this file unrefs or frees by hand.
//
// Reference-counted kinds say how they got their reference:
//   adopt(p)  takes over a reference the caller already holds (what a
//             "transfer full" function returns);
//   ref(p)    adds a reference of its own (to keep a "transfer none"
//             result beyond its owner);
//   sink(p)   GstObjects only: takes over a floating reference (a new
//             element or pipeline), or adds one to an object already owned.
// Copies add a reference; release() hands the reference on (to a function
// that takes ownership), leaving the handle empty.
//
// Singly owned kinds (GError, GstStructure, g_malloc'd strings, lists) can
// only adopt; out() hands a function the place for its result.
#pragma once

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <type_traits>
#include <utility>

namespace gst_handles {

struct ObjectRefs { // GstObject and its kinds: elements, pads, buses, clocks, devices …
    static void ref(gpointer object) { gst_object_ref(object); }
    static void unref(gpointer object) { gst_object_unref(object); }
};
struct MiniObjectRefs { // caps, samples, messages, buffers
    static void ref(gpointer object) { gst_mini_object_ref(static_cast<GstMiniObject *>(object)); }
    static void unref(gpointer object) { gst_mini_object_unref(static_cast<GstMiniObject *>(object)); }
};
struct GObjectRefs { // plain GObjects: the discoverer and its results
    static void ref(gpointer object) { g_object_ref(object); }
    static void unref(gpointer object) { g_object_unref(object); }
};

} // namespace gst_handles

template<typename T, typename Refs>
class RefHandle
{
public:
    RefHandle() = default;
    static RefHandle adopt(T *object) { return RefHandle(object); }
    static RefHandle ref(T *object)
    {
        if (object)
            Refs::ref(object);
        return RefHandle(object);
    }
    static RefHandle sink(T *object) requires std::is_same_v<Refs, gst_handles::ObjectRefs>
    {
        if (object)
            gst_object_ref_sink(object);
        return RefHandle(object);
    }

    RefHandle(const RefHandle &other)
        : m_object(other.m_object)
    {
        if (m_object)
            Refs::ref(m_object);
    }
    RefHandle(RefHandle &&other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    { }
    RefHandle &operator=(RefHandle other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~RefHandle()
    {
        if (m_object)
            Refs::unref(m_object);
    }

    T *get() const { return m_object; }
    T *release() { return std::exchange(m_object, nullptr); }
    void reset() { RefHandle().swap(*this); }
    void swap(RefHandle &other) noexcept { std::swap(m_object, other.m_object); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit RefHandle(T *object)
        : m_object(object)
    { }

    T *m_object = nullptr;
};

using ElementHandle = RefHandle<GstElement, gst_handles::ObjectRefs>;
using PadHandle = RefHandle<GstPad, gst_handles::ObjectRefs>;
using BusHandle = RefHandle<GstBus, gst_handles::ObjectRefs>;
using ClockHandle = RefHandle<GstClock, gst_handles::ObjectRefs>;
using DeviceHandle = RefHandle<GstDevice, gst_handles::ObjectRefs>;
using DeviceMonitorHandle = RefHandle<GstDeviceMonitor, gst_handles::ObjectRefs>;
using PluginFeatureHandle = RefHandle<GstPluginFeature, gst_handles::ObjectRefs>;
using CapsHandle = RefHandle<GstCaps, gst_handles::MiniObjectRefs>;
using SampleHandle = RefHandle<GstSample, gst_handles::MiniObjectRefs>;
using MessageHandle = RefHandle<GstMessage, gst_handles::MiniObjectRefs>;
using BufferHandle = RefHandle<GstBuffer, gst_handles::MiniObjectRefs>;
// The discoverer and its results are plain GObjects (gst_discoverer_info_unref
// is a C-cast macro over g_object_unref).
using DiscovererHandle = RefHandle<GstDiscoverer, gst_handles::GObjectRefs>;
using DiscovererInfoHandle = RefHandle<GstDiscovererInfo, gst_handles::GObjectRefs>;
using StreamInfoHandle = RefHandle<GstDiscovererStreamInfo, gst_handles::GObjectRefs>;

// One owner, no reference count: freed with Free.
template<typename T, void (*Free)(T *)>
class OwnedHandle
{
public:
    OwnedHandle() = default;
    static OwnedHandle adopt(T *object) { return OwnedHandle(object); }

    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;
    OwnedHandle(OwnedHandle &&other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    { }
    OwnedHandle &operator=(OwnedHandle &&other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~OwnedHandle() { reset(); }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    T *release() { return std::exchange(m_object, nullptr); }
    void reset()
    {
        if (T *object = std::exchange(m_object, nullptr))
            Free(object);
    }
    // Where a function puts a result the handle then owns; empties it first.
    T **out()
    {
        reset();
        return &m_object;
    }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit OwnedHandle(T *object)
        : m_object(object)
    { }

    T *m_object = nullptr;
};

namespace gst_handles {
inline void freeString(gchar *text)
{
    g_free(text);
}
inline void freeObjectList(GList *list)
{
    g_list_free_full(list, gst_object_unref);
}
} // namespace gst_handles

using ErrorHandle = OwnedHandle<GError, g_error_free>;
using StructureHandle = OwnedHandle<GstStructure, gst_structure_free>;
using StringHandle = OwnedHandle<gchar, gst_handles::freeString>;
// A list of GstObjects (devices from a monitor), each element holding a reference.
using ObjectListHandle = OwnedHandle<GList, gst_handles::freeObjectList>;
// A list of the discoverer's stream infos.
using StreamInfoListHandle = OwnedHandle<GList, gst_discoverer_stream_info_list_free>;
// A list of plugin features (element factories), each holding a reference.
using FeatureListHandle = OwnedHandle<GList, gst_plugin_feature_list_free>;

// A GValue set up for a type and unset at the end.
class ValueHolder
{
public:
    explicit ValueHolder(GType type) { g_value_init(&m_value, type); }
    ValueHolder(const ValueHolder &) = delete;
    ValueHolder &operator=(const ValueHolder &) = delete;
    ~ValueHolder() { g_value_unset(&m_value); }
    GValue *get() { return &m_value; }

private:
    GValue m_value = G_VALUE_INIT;
};

// A buffer's memory mapped for reading while the mapping lives; it keeps its
// own reference to the buffer.
class BufferMapping
{
public:
    explicit BufferMapping(GstBuffer *buffer)
        : m_buffer(BufferHandle::ref(buffer))
    {
        m_mapped = m_buffer && gst_buffer_map(m_buffer.get(), &m_map, GST_MAP_READ);
    }
    BufferMapping(const BufferMapping &) = delete;
    BufferMapping &operator=(const BufferMapping &) = delete;
    ~BufferMapping()
    {
        if (m_mapped)
            gst_buffer_unmap(m_buffer.get(), &m_map);
    }
    bool isMapped() const { return m_mapped; }
    const guint8 *data() const { return m_map.data; }
    gsize size() const { return m_map.size; }

private:
    BufferHandle m_buffer;
    GstMapInfo m_map{};
    bool m_mapped = false;
};
