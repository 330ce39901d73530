// Small owning handles for GStreamer objects. Each constructor says whether
// it takes over a reference the caller already holds (adopt) or adds one.
#pragma once

#include <gst/gst.h>

#include <utility>

template<typename T>
class GstHandle
{
public:
    GstHandle() = default;
    static GstHandle adopt(T *object) { return GstHandle(object); }
    static GstHandle ref(T *object)
    {
        if (object)
            gst_object_ref(object);
        return GstHandle(object);
    }

    GstHandle(const GstHandle &other)
        : m_object(other.m_object)
    {
        if (m_object)
            gst_object_ref(m_object);
    }
    GstHandle(GstHandle &&other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    { }
    GstHandle &operator=(GstHandle other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GstHandle()
    {
        if (m_object)
            gst_object_unref(m_object);
    }

    T *get() const { return m_object; }
    T *release() { return std::exchange(m_object, nullptr); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GstHandle(T *object)
        : m_object(object)
    { }

    T *m_object = nullptr;
};

using ElementHandle = GstHandle<GstElement>;
using PadHandle = GstHandle<GstPad>;
using BusHandle = GstHandle<GstBus>;
using DeviceHandle = GstHandle<GstDevice>;

// Caps are mini objects, not GstObjects.
class CapsHandle
{
public:
    CapsHandle() = default;
    static CapsHandle adopt(GstCaps *caps) { return CapsHandle(caps); }
    CapsHandle(const CapsHandle &other)
        : m_caps(other.m_caps ? gst_caps_ref(other.m_caps) : nullptr)
    { }
    CapsHandle(CapsHandle &&other) noexcept
        : m_caps(std::exchange(other.m_caps, nullptr))
    { }
    CapsHandle &operator=(CapsHandle other) noexcept
    {
        std::swap(m_caps, other.m_caps);
        return *this;
    }
    ~CapsHandle()
    {
        if (m_caps)
            gst_caps_unref(m_caps);
    }
    GstCaps *get() const { return m_caps; }
    explicit operator bool() const { return m_caps != nullptr; }

private:
    explicit CapsHandle(GstCaps *caps)
        : m_caps(caps)
    { }
    GstCaps *m_caps = nullptr;
};
