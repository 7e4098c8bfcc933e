// The shell's own modules "app" and "event".
#include "shell/core_plugins.hpp"

#include "shell/call_arguments.hpp"
#include "shell/event_name.hpp"
#include "shell/script_json.hpp"

namespace tosukaya::shell {
namespace {

// Answers the page's app queries from the AppInfo the router was built with. Each branch resolves
// with JSON text, a quoted string or null; returning false leaves the call unanswered, so the
// router replies that the command was not found.
class AppModule final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }

  bool handle(std::string_view command, PageCall& call, PluginEnv& env) override {
    if (command == "version") {
      call.responder.resolve(script_json_string(env.app.version));
    } else if (command == "name") {
      call.responder.resolve(script_json_string(env.app.name));
    } else if (command == "identifier") {
      call.responder.resolve(script_json_string(env.app.identifier));
    } else if (command == "bundle_type") {
      call.responder.resolve("null");  // not started from a known package format
    } else if (command == access::kShellVersionCommand) {
      call.responder.resolve(script_json_string(kShellVersion));
    } else if (command == "register_listener" || command == "remove_listener") {
      // Application-level listeners serve events that a Linux desktop never sends; accept and keep none.
      call.responder.resolve("null");
    } else {
      return false;
    }
    return true;
  }
};

// Serves listen, unlisten, emit and emit_to against the shared EventHub. Argument errors are
// answered as rejections and still count as handled.
class EventModule final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }

  bool handle(std::string_view command, PageCall& call, PluginEnv& env) override {
    const nlohmann::json& args = call_arguments(call);
    if (command == "listen") {
      // The event name is read and checked before the handler id, so a call wrong in both is
      // refused for its event.
      auto event = read_event(args, command);
      if (!event.ok()) return reject(call, event.error());
      auto handler = required_id(args, command, "handler");
      if (!handler.ok()) return reject(call, handler.error());
      // The listener belongs to the web view the call came from; its id goes back as a JSON number
      // and is what unlisten needs later.
      const auto id =
          env.events.listen(std::move(event).value(), call.webview.webview_label, handler.value());
      call.responder.resolve(std::to_string(id));
    } else if (command == "unlisten") {
      auto event = read_event(args, command);
      if (!event.ok()) return reject(call, event.error());
      auto id = required_id(args, command, "eventId");
      if (!id.ok()) return reject(call, id.error());
      // An unknown id, or one registered under another event, is ignored and the call still
      // resolves with null.
      env.events.unlisten(event.value(), id.value());
      call.responder.resolve("null");
    } else if (command == "emit" || command == "emit_to") {
      auto event = read_event(args, command);
      if (!event.ok()) return reject(call, event.error());
      const auto payload = args.find("payload");
      // An absent payload is sent as null; a present one is serialized again, so a payload member
      // {"a":1} sends the text {"a":1}.
      const std::string payload_json = payload == args.end() ? "null" : script_json(*payload);
      // One web view only, so emit_to's target always names every listener there is.
      auto sent = env.events.emit(event.value(), payload_json);
      // emit fails on an invalid event name; called off the UI thread it first waits until the hub
      // has room among its undelivered events.
      if (!sent.ok()) return reject(call, sent.error());
      call.responder.resolve("null");
    } else {
      return false;
    }
    return true;
  }

 private:
  static Result<std::string> read_event(const nlohmann::json& args, std::string_view command) {
    auto event = required_string(args, command, "event");
    if (!event.ok()) return event;
    if (!is_valid_event_name(event.value())) {
      return make_error(invalid_args_text(command, "event", kInvalidEventNameText));
    }
    return event;
  }

  // Returns true because the call has been answered, with a rejection; false would make the router
  // answer it a second time with not found.
  static bool reject(PageCall& call, const std::string& text) {
    call.responder.reject(text);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_module() { return std::make_unique<AppModule>(); }
std::unique_ptr<Plugin> make_event_module() { return std::make_unique<EventModule>(); }

}  // namespace tosukaya::shell
