// The dialog plug-in.
#include "shell/dialog_plugin.hpp"

#include "shell/call_arguments.hpp"
#include "shell/script_json.hpp"

namespace tosukaya::shell {
namespace {

using Json = nlohmann::json;

// Turns dialog calls into platform dialog requests; the page's promise settles only when the
// platform runs the completion.
class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  bool handle(std::string_view command, PageCall& call, PluginEnv& env) override {
    const Json& args = call_arguments(call);
    if (command == "open" || command == "save") {
      choose(command, args, call, env);
    } else if (command == "message" || command == "ask" || command == "confirm") {
      ask(command, args, call, env);
    } else {
      return false;
    }
    return true;
  }

 private:
  // The responder goes into the dialog's completion, which must be copyable.
  static std::shared_ptr<Responder> share(PageCall& call) {
    // Moves the responder out of call, so this must come after every early rejection made through
    // call.responder.
    return std::make_shared<Responder>(std::move(call.responder));
  }

  // Handles open and save. All four options are read from the options object before any is
  // checked, and the call is rejected with the error first_error picks from them.
  static void choose(std::string_view command, const Json& args, PageCall& call, PluginEnv& env) {
    auto options = optional_object(args, command, "options");
    if (!options.ok()) {
      call.responder.reject(options.error());
      return;
    }
    FileDialogRequest request;
    request.mode = command == "save" ? FileDialogRequest::Mode::Save : FileDialogRequest::Mode::Open;
    const auto directory = optional_bool(options.value(), command, "directory", false);
    const auto multiple = optional_bool(options.value(), command, "multiple", false);
    const auto title = optional_string(options.value(), command, "title");
    const auto default_path = optional_string(options.value(), command, "defaultPath");
    if (const auto* error = first_error(directory, multiple, title, default_path)) {
      call.responder.reject(*error);
      return;
    }
    // A save dialog never picks directories or several files, whatever the options say.
    request.directory = request.mode == FileDialogRequest::Mode::Open && directory.value();
    request.multiple = request.mode == FileDialogRequest::Mode::Open && multiple.value();
    request.title = title.value().value_or("");
    request.default_path = default_path.value();
    // Captured by value so the completion decides the answer's shape without reading request.
    const bool as_list = request.multiple;
    env.platform.choose_files(
        request, [responder = share(call), as_list](std::optional<std::vector<std::string>> paths) {
          // A cancelled dialog (no list) or an empty selection answers null.
          if (!paths || paths->empty()) {
            responder->resolve("null");
          } else if (as_list) {
            responder->resolve(script_json(Json(*paths)));
          } else {
            responder->resolve(script_json_string(paths->front()));
          }
        });
  }

  // Handles message, ask and confirm. Unlike choose, these keys are read at the top level of args,
  // not from an options object, and message is the only required one.
  static void ask(std::string_view command, const Json& args, PageCall& call, PluginEnv& env) {
    const auto message = required_string(args, command, "message");
    const auto title = optional_string(args, command, "title");
    const auto kind = optional_string(args, command, "kind");
    if (const auto* error = first_error(message, title, kind)) {
      call.responder.reject(*error);
      return;
    }
    MessageRequest request;
    request.message = message.value();
    request.title = title.value().value_or("");
    // Any kind other than warning or error, including an absent one or an unknown word such as
    // question, gives an info dialog.
    const std::string kind_text = kind.value().value_or("info");
    request.kind = kind_text == "warning" ? MessageRequest::Kind::Warning
                   : kind_text == "error" ? MessageRequest::Kind::Error
                                          : MessageRequest::Kind::Info;
    // ask shows Yes and No, confirm OK and Cancel, and message a single OK.
    request.buttons = command == "ask"       ? MessageRequest::Buttons::YesNo
                      : command == "confirm" ? MessageRequest::Buttons::OkCancel
                                             : MessageRequest::Buttons::Ok;
    // Only ask and confirm answer with the user's choice as true or false; message resolves with
    // null however it was closed.
    const bool answers_choice = command != "message";
    env.platform.show_message(request, [responder = share(call), answers_choice](bool accepted) {
      responder->resolve(answers_choice ? (accepted ? "true" : "false") : "null");
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace tosukaya::shell
