// Owners for GLib handles: GObject references, g_malloc'd strings, GErrors, GBytes.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tosukaya::shell::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes the reference that a *_new function handed over.
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// For out-parameters: `GErrorOut error; f(..., error.out()); if (error) ...`
class GErrorOut {
 public:
  GError** out() { return &raw_; }
  ~GErrorOut() { GErrorPtr owner(raw_); }
  explicit operator bool() const { return raw_ != nullptr; }
  const char* message() const { return raw_ != nullptr ? raw_->message : ""; }
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;

 private:
  GError* raw_ = nullptr;
};

}  // namespace tosukaya::shell::gtk
