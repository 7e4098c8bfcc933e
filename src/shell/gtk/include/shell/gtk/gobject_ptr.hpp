// Owners for GLib handles: one template for GObject references, boxed and ref-counted types, g_malloc'd
// memory.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tosukaya::shell::gtk {

// Calls the library's release function; `Release` is a function such as g_object_unref or g_free.
template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* handle) const {
    Release(handle);
  }
};

// Owns one handle (reference, boxed value or memory) and gives it back to its library with `Release`.
// `Owned<WebKitUserScript, webkit_user_script_unref>`; the common ones have names below.
template <class T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

template <class T>
using GObjectPtr = Owned<T, g_object_unref>;
using GCharPtr = Owned<gchar, g_free>;
using GErrorPtr = Owned<GError, g_error_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;

// Takes the reference that a *_new function handed over.
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// For out-parameters: `GErrorOut error; f(..., error.out()); if (error) ...`
class GErrorOut {
 public:
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  ~GErrorOut() { GErrorPtr owner(raw_); }

  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  const char* message() const { return raw_ != nullptr ? raw_->message : ""; }

 private:
  GError* raw_ = nullptr;
};

}  // namespace tosukaya::shell::gtk
