// Event listeners and delivery.
#include "shell/event_hub.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/app_handle.hpp"
#include "shell/bridge_script.hpp"
#include "shell/event_name.hpp"
#include "util/fatal.hpp"

namespace tosukaya::shell {

std::uint64_t EventHub::listen(std::string event, std::string webview_label, std::uint64_t handler) {
  const std::uint64_t id = next_id_++;
  listeners_.push_back(Listener{std::move(event), std::move(webview_label), id, handler});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t listener_id) {
  const auto gone = std::find_if(listeners_.begin(), listeners_.end(),
                                 [&](const Listener& l) { return l.id == listener_id && l.event == event; });
  if (gone == listeners_.end()) return;
  const std::string webview_label = std::move(gone->webview_label);
  listeners_.erase(gone);
  const bool still_heard = std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.event == event && l.webview_label == webview_label;
  });
  if (!still_heard) host_.event_unheard(webview_label, event);
}

void EventHub::forget_webview(std::string_view webview_label) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

Status EventHub::emit(std::string_view event, std::string payload_json) {
  if (!is_valid_event_name(event)) return make_error(std::string(kInvalidEventNameText));
  {
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() != ui_thread_) {
      room_.wait(lock, [this] { return undelivered_ < kMaxUndelivered; });
    }
    ++undelivered_;
  }
  try {
    host_.post_to_ui(
        [this, name = std::string(event), payload = std::move(payload_json)] { deliver(name, payload); });
  } catch (...) {
    release_slot();  // nothing was queued, so nothing will give the slot back
    throw;
  }
  return {};
}

void EventHub::release_slot() {
  {
    std::lock_guard lock(mutex_);
    --undelivered_;
  }
  room_.notify_one();
}

void EventHub::deliver(const std::string& event, const std::string& payload_json) {
  // The event's slot goes back once the page has run every listener: handed to WebKit is not
  // enough, since WebKit queues scripts for the page without bound and the page may be slower than us.
  // One count stands for this call itself, so the slot is given back even if delivery throws.
  auto pending = std::make_shared<std::size_t>(1);
  const std::function<void()> one_done = [this, pending] {
    if (--*pending == 0) release_slot();
  };
  struct Finish {
    const std::function<void()>& done;
    ~Finish() { done(); }
  } finish{one_done};

  // Read now, because a listener's script cannot run re-entrantly here but the list may change later.
  // Listeners of one web view get the event together, in the order they listened.
  std::vector<std::pair<std::string, std::vector<EventListenerRef>>> views;
  for (const auto& listener : listeners_) {
    if (listener.event != event) continue;
    auto view = std::find_if(views.begin(), views.end(),
                             [&](const auto& entry) { return entry.first == listener.webview_label; });
    if (view == views.end()) view = views.insert(views.end(), {listener.webview_label, {}});
    view->second.push_back(EventListenerRef{listener.handler, listener.id});
  }
  for (const auto& [label, refs] : views) {
    ++*pending;
    host_.deliver_event(label, event, refs, payload_json, one_done);
  }
}

Status AppHandle::emit(std::string_view event, std::string payload_json) const {
  if (events_ == nullptr) return make_error("the application is not running");
  return events_->emit(event, std::move(payload_json));
}

TaskRuntime& AppHandle::runtime() const {
  if (runtime_ == nullptr) fatal("application handle without a task runtime");
  return *runtime_;
}

}  // namespace tosukaya::shell
