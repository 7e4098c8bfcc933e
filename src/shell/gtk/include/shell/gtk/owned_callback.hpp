// C callbacks that own what they call: signal handlers freed with their connection, one-shot async callbacks.
#pragma once

#include <glib-object.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "access/shell_name.hpp"

namespace tosukaya::shell::gtk {

// GLib and GTK are C: an exception unwinding through their frames is undefined behaviour. A handler that
// throws anyway is reported, and the callback gives GLib the neutral value of its return type.
template <class R, class Body>
R without_exceptions(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%.*s: a window callback failed: %s\n", static_cast<int>(access::kShellName.size()),
                 access::kShellName.data(), error.what());
  } catch (...) {
    std::fprintf(stderr, "%.*s: a window callback failed\n", static_cast<int>(access::kShellName.size()),
                 access::kShellName.data());
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

// `Signature` is the C callback's signature without its trailing user-data pointer.
template <class Signature>
struct Trampoline;

template <class R, class... Args>
struct Trampoline<R(Args...)> {
  using Function = R (*)(Args..., gpointer);

  template <class Handler>
  static R call(Args... args, gpointer data) noexcept {
    return without_exceptions<R>([&]() -> R { return (*static_cast<Handler*>(data))(args...); });
  }

  template <class Handler>
  static R call_once(Args... args, gpointer data) noexcept {
    const std::unique_ptr<Handler> handler(static_cast<Handler*>(data));
    return without_exceptions<R>([&]() -> R { return (*handler)(args...); });
  }

  template <class Handler>
  static void release(gpointer data, GClosure*) {
    const std::unique_ptr<Handler> handler(static_cast<Handler*>(data));
  }
};

// Connects `handler` to `signal` of `instance`. The connection owns the handler: GLib frees it when the
// handler is disconnected or the instance is finalised. Gives the handler id (0 for an unknown signal).
template <class Signature, class Handler>
gulong connect_signal(gpointer instance, const char* signal, Handler handler, GConnectFlags flags = {}) {
  using T = Trampoline<Signature>;
  auto owned = std::make_unique<Handler>(std::move(handler));
  const gulong id = g_signal_connect_data(instance, signal, G_CALLBACK(&T::template call<Handler>),
                                          owned.get(), &T::template release<Handler>, flags);
  // GLib takes the data only when the signal exists; otherwise it stays ours and goes here.
  if (id != 0) static_cast<void>(owned.release());
  return id;
}

// A callback and its data for an API that calls back exactly once (a GAsyncReadyCallback): the handler
// is freed after that call. Hand both over together: `f(..., once.function, once.release())`.
template <class Signature, class Handler>
class OnceCallback {
 public:
  explicit OnceCallback(Handler handler) : handler_(std::make_unique<Handler>(std::move(handler))) {}
  static constexpr typename Trampoline<Signature>::Function function =
      &Trampoline<Signature>::template call_once<Handler>;
  gpointer release() { return handler_.release(); }

 private:
  std::unique_ptr<Handler> handler_;
};

template <class Signature, class Handler>
OnceCallback<Signature, Handler> call_once(Handler handler) {
  return OnceCallback<Signature, Handler>(std::move(handler));
}

// Runs `handler` once, when the main loop is next idle. The source owns the handler: it is freed after
// it ran, or with the source if the loop never gets to it.
template <class Handler>
guint run_when_idle(Handler handler) {
  auto owned = std::make_unique<Handler>(std::move(handler));
  const GSourceFunc run = [](gpointer data) noexcept -> gboolean {
    without_exceptions<void>([&] { (*static_cast<Handler*>(data))(); });
    return G_SOURCE_REMOVE;
  };
  const GDestroyNotify release = [](gpointer data) {
    const std::unique_ptr<Handler> gone(static_cast<Handler*>(data));
  };
  return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run, owned.release(), release);
}

}  // namespace tosukaya::shell::gtk
