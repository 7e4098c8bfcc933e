// The GLib owners: every handler and handle given to GLib is released exactly once, whichever way it goes.
#include "shell/gtk/owned_callback.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "shell/gtk/gobject_ptr.hpp"

namespace tosukaya::shell::gtk {
namespace {

// A handler that counts its calls and, through a shared count, how many of its copies are gone.
struct Counted {
  // Both counts are shared_ptrs, so the test keeps its own handle to them after the handler has
  // been moved into an owner.
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  std::shared_ptr<int> freed = std::make_shared<int>(0);
  // Bumps freed when destroyed. It cannot be copied and is held through a unique_ptr, so each
  // handler object carries one Tracker, and freed counts destroyed handlers rather than destroyed
  // copies.
  struct Tracker {
    explicit Tracker(std::shared_ptr<int> count) : freed(std::move(count)) {}
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;
    ~Tracker() { ++*freed; }
    std::shared_ptr<int> freed;
  };
  std::unique_ptr<Tracker> tracker = std::make_unique<Tracker>(freed);

  Counted() = default;
  // The unique_ptr member removes the copy constructor, so an owner can only take the handler by
  // move.
  Counted(Counted&&) = default;
  void operator()(GObject*, GParamSpec*) const { ++*calls; }
  void operator()() const { ++*calls; }
};

using Notify = void(GObject*, GParamSpec*);

GObject* new_object() { return static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr)); }

TEST(ConnectSignal, TheConnectionOwnsItsHandlerUntilTheObjectOrTheConnectionGoes) {
  // Both paths must free the handler exactly once: disconnecting before the object goes, or
  // finalising the object while the handler is still connected.
  for (const bool disconnect : {false, true}) {
    SCOPED_TRACE(disconnect ? "disconnected" : "object finalised");
    Counted handler;
    auto calls = handler.calls;
    auto freed = handler.freed;
    auto object = adopt(new_object());
    const gulong id = connect_signal<Notify>(object.get(), "notify", std::move(handler));
    ASSERT_NE(id, 0u);
    g_signal_emit_by_name(object.get(), "notify", nullptr);
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(*freed, 0);
    if (disconnect) g_signal_handler_disconnect(object.get(), id);
    object.reset();
    // In the disconnected case the count is still 1 after the object goes, so the handler was not
    // freed a second time.
    EXPECT_EQ(*freed, 1);
  }
}

TEST(ConnectSignal, AHandlerForAnUnknownSignalIsFreedAtOnce) {
  // Silences the warning GLib logs for the unknown signal name; the handler is removed at the end
  // of the test.
  const guint silenced = g_log_set_handler(
      "GLib-GObject", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  Counted handler;
  auto freed = handler.freed;
  auto object = adopt(new_object());
  // An id of 0 means no connection was made.
  EXPECT_EQ(connect_signal<Notify>(object.get(), "no-such-signal", std::move(handler)), 0u);
  EXPECT_EQ(*freed, 1);
  g_log_remove_handler("GLib-GObject", silenced);
}

TEST(CallOnce, TheHandlerIsFreedAfterItsOneCall) {
  Counted handler;
  auto calls = handler.calls;
  auto freed = handler.freed;
  auto once = call_once<void()>(std::move(handler));
  // release hands over the data pointer as GLib would receive it; the handler stays alive until
  // the function is called with that pointer.
  gpointer data = once.release();
  EXPECT_EQ(*freed, 0);
  once.function(data);
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(*freed, 1);
}

TEST(RunWhenIdle, RunsOnceAndIsFreedOrIsFreedWithItsRemovedSource) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "source removed" : "ran");
    Counted handler;
    auto calls = handler.calls;
    auto freed = handler.freed;
    const guint source = run_when_idle(std::move(handler));
    if (removed) g_source_remove(source);
    // Dispatches ready sources without blocking and stops once an iteration dispatches nothing.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(*calls, removed ? 0 : 1);
    EXPECT_EQ(*freed, 1);
  }
}

TEST(Owned, GivesTheHandleBackToItsLibraryOnce) {
  bool finalised = false;
  GObject* object = new_object();
  g_object_weak_ref(
      object, [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &finalised);
  {
    // adopt takes the object's first reference. The second owner adds a reference and drops it,
    // and finalised stays false until the first owner leaves the block, which shows that each
    // owner returns only the reference it holds.
    auto owner = adopt(object);
    GObjectPtr<GObject> second(G_OBJECT(g_object_ref(object)));
    second.reset();
    EXPECT_FALSE(finalised);
  }
  EXPECT_TRUE(finalised);
}

}  // namespace
}  // namespace tosukaya::shell::gtk
