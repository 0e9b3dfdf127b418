#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace shell::framework::gtk {

// Owns one reference to a GObject.
template <typename T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* owned) { return GRef(owned); }  // the API gave us a reference
  static GRef retain(T* borrowed) {                    // we take one of our own
    return GRef(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
  }
  GRef(GRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GRef& operator=(GRef&& other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() {
    if (ptr_) g_object_unref(ptr_);
  }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  explicit GRef(T* ptr) : ptr_(ptr) {}
  T* ptr_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
// Owns memory that GLib allocated and that g_free releases.
template <typename T>
using GFreePtr = std::unique_ptr<T, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// One signal connection; disconnects when destroyed, unless the instance has already gone.
class ScopedSignal {
 public:
  ScopedSignal() = default;
  ScopedSignal(gpointer instance, const char* signal, GCallback handler, gpointer user_data)
      : instance_(instance), id_(g_signal_connect(instance, signal, handler, user_data)) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  ScopedSignal(ScopedSignal&&) = delete;
  ScopedSignal& operator=(ScopedSignal&&) = delete;
  ~ScopedSignal() {
    if (!instance_) return;
    g_signal_handler_disconnect(instance_, id_);
    g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace shell::framework::gtk
