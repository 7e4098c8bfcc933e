// The system services plug-ins use, on GTK.
#include "shell/gtk/native_services.hpp"

#include <filesystem>
#include <system_error>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/owned_callback.hpp"

namespace tosukaya::shell::gtk {
namespace {

using ChooseDone = std::function<void(std::optional<std::vector<std::string>>)>;
using MessageDone = std::function<void(bool)>;

// Takes ownership of both the list and each name in it. Each name is copied into the vector and
// freed as its owner leaves scope; the list cells are freed last with g_slist_free. Nothing chosen
// gives an empty vector.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  Owned<GSList, g_slist_free> names(gtk_file_chooser_get_filenames(chooser));
  for (GSList* node = names.get(); node != nullptr; node = node->next) {
    GCharPtr name(static_cast<gchar*>(node->data));
    paths.emplace_back(name.get());
  }
  return paths;
}

}  // namespace

// With `with`, spawns that program with the URI as its only argument, searching PATH, and does not
// wait for it. Otherwise GIO's default handler for the URI's scheme is launched. The error text is
// empty when GLib set no error.
Status NativeServices::open_uri(const std::string& uri, const std::optional<std::string>& with) {
  GErrorOut error;
  if (with) {
    // The argument vector must end with a null pointer. The const_cast only matches
    // g_spawn_async's non-const parameter type.
    const gchar* argv[] = {with->c_str(), uri.c_str(), nullptr};
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                       nullptr, error.out())) {
      return make_error(std::string("Failed to open url ") + uri + " with " + *with + ": " + error.message());
    }
    return {};
  }
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
    return make_error(std::string("Failed to open url ") + uri + ": " + error.message());
  }
  return {};
}

Status NativeServices::reveal_items(const std::vector<std::string>& paths) {
  // File managers differ in how they select an item; opening the folder that holds it works everywhere.
  for (const auto& path : paths) {
    const auto folder = std::filesystem::path(path).parent_path();
    GErrorOut error;
    GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, error.out()));
    if (!uri) return make_error(std::string("Failed to reveal ") + path + ": " + error.message());
    if (auto opened = open_uri(uri.get(), std::nullopt); !opened.ok()) return opened;
  }
  return {};
}

void NativeServices::choose_files(const FileDialogRequest& request, ChooseDone done) {
  const bool save = request.mode == FileDialogRequest::Mode::Save;
  // Save takes precedence over `directory`; a folder can be chosen only in open mode.
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  auto chooser = adopt(gtk_file_chooser_native_new(request.title.c_str(), parent_, action, nullptr, nullptr));
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(file_chooser, request.multiple ? TRUE : FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  // An existing directory becomes the starting folder. Otherwise the whole path is the proposed
  // name when saving, or the file to select when opening.
  if (request.default_path) {
    // The page chooses this path: a name too long, or a folder we may not search, is simply not a
    // folder here (the form without an error code would throw inside the page call's signal handler).
    std::error_code error;
    if (std::filesystem::is_directory(*request.default_path, error)) {
      gtk_file_chooser_set_current_folder(file_chooser, request.default_path->c_str());
    } else if (save) {
      gtk_file_chooser_set_current_name(file_chooser, request.default_path->c_str());
    } else {
      gtk_file_chooser_set_filename(file_chooser, request.default_path->c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  // `done` is moved out before the reference is dropped. Dropping it can finalise the chooser and
  // free this handler, and the callback it captured with it. Any response but accept, including
  // closing the dialog, reports no selection (nullopt).
  connect_signal<void(GtkNativeDialog*, gint)>(
      chooser.get(), "response", [done = std::move(done)](GtkNativeDialog* dialog, gint response) mutable {
        std::optional<std::vector<std::string>> chosen;
        if (response == GTK_RESPONSE_ACCEPT) chosen = chosen_paths(GTK_FILE_CHOOSER(dialog));
        auto finish = std::move(done);
        // The reference that kept the chooser open goes, and this handler with it.
        GObjectPtr<GtkNativeDialog> kept_open(dialog);
        kept_open.reset();
        finish(std::move(chosen));
      });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
  // The chooser keeps this reference while it is open; its response handler drops it.
  static_cast<void>(chooser.release());
}

// Kinds other than warning and error show as information, and button sets other than yes/no and
// ok/cancel show a single OK. The dialog is destroyed along with its parent window.
void NativeServices::show_message(const MessageRequest& request, MessageDone done) {
  const GtkMessageType type = request.kind == MessageRequest::Kind::Warning ? GTK_MESSAGE_WARNING
                              : request.kind == MessageRequest::Kind::Error ? GTK_MESSAGE_ERROR
                                                                            : GTK_MESSAGE_INFO;
  const GtkButtonsType buttons = request.buttons == MessageRequest::Buttons::YesNo ? GTK_BUTTONS_YES_NO
                                 : request.buttons == MessageRequest::Buttons::OkCancel
                                     ? GTK_BUTTONS_OK_CANCEL
                                     : GTK_BUTTONS_OK;
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                             buttons, "%s", request.message.c_str());
  if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  connect_signal<void(GtkDialog*, gint)>(
      dialog, "response", [done = std::move(done)](GtkDialog* shown, gint response) mutable {
        // Only OK or Yes count as acceptance; Cancel, No, or closing the dialog all give false.
        const bool accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
        // The callback is taken out first because destroying the dialog frees this handler and
        // what it captured.
        auto finish = std::move(done);
        gtk_widget_destroy(GTK_WIDGET(shown));
        finish(accepted);
      });
  gtk_widget_show(dialog);
}

}  // namespace tosukaya::shell::gtk
