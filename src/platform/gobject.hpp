// An owned GLib/GObject reference: released once, by the function that type needs, when it goes out of
// scope. Each type names its release in a GRelease specialisation; a type without one does not compile.
#pragma once

#include <gio/gio.h>

#include <utility>

namespace quorvel::platform {

template <class T>
struct GRelease;

// A type whose reference ends with `release_function`.
template <auto release_function>
struct ReleaseWith {
    template <class T>
    static void release(T* object) {
        release_function(object);
    }
};

// Every GObject type releases with g_object_unref.
using GObjectRelease = ReleaseWith<g_object_unref>;

template <>
struct GRelease<char> : ReleaseWith<g_free> {};
template <>
struct GRelease<GError> : ReleaseWith<g_error_free> {};
template <>
struct GRelease<GBytes> : ReleaseWith<g_bytes_unref> {};
template <>
struct GRelease<GSource> : ReleaseWith<g_source_unref> {};
template <>
struct GRelease<GUri> : ReleaseWith<g_uri_unref> {};
template <>
struct GRelease<GHashTable> : ReleaseWith<g_hash_table_unref> {};
template <>
struct GRelease<GObject> : GObjectRelease {};
template <>
struct GRelease<GInputStream> : GObjectRelease {};
template <>
struct GRelease<GAppInfo> : GObjectRelease {};

template <class T>
class GHandle {
  public:
    GHandle() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    explicit GHandle(T* owned) : object_(owned) {}
    ~GHandle() { reset(); }
    GHandle(GHandle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GHandle& operator=(GHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    GHandle(const GHandle&) = delete;
    GHandle& operator=(const GHandle&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Gives the reference up to a function that takes it over.
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

    void reset(T* owned = nullptr) {
        if (T* old = std::exchange(object_, owned)) GRelease<T>::release(old);
    }

    // For an out-parameter such as GError**: releases what is held, then lets the callee fill it.
    T** out() {
        reset();
        return &object_;
    }

  private:
    T* object_ = nullptr;
};

}  // namespace quorvel::platform
