// The system services plug-ins use, on GTK.
#include "shell/gtk/native_services.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "shell/gtk/gobject_ptr.hpp"

namespace tosukaya::shell::gtk {
namespace {

// What a dialog's "response" handler needs; freed with the dialog's signal connection.
template <class Done>
struct Pending {
  Done done;
};

template <class Done>
void free_pending(gpointer data, GClosure*) {
  delete static_cast<Pending<Done>*>(data);
}

using ChooseDone = std::function<void(std::optional<std::vector<std::string>>)>;
using MessageDone = std::function<void(bool)>;

// An exception must not unwind through GTK's C frames: that ends the program. What cannot be done is
// reported and left undone.
template <class Body>
void guarded(const char* where, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& stop) {
    std::fprintf(stderr, "lantern: %s failed: %s\n", where, stop.what());
  } catch (...) {
    std::fprintf(stderr, "lantern: %s failed\n", where);
  }
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  guarded("answering a file chooser", [&] {
    auto& pending = *static_cast<Pending<ChooseDone>*>(data);
    std::optional<std::vector<std::string>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      std::vector<std::string> paths;
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* node = names; node != nullptr; node = node->next) {
        GCharPtr name(static_cast<gchar*>(node->data));
        paths.emplace_back(name.get());
      }
      g_slist_free(names);
      chosen = std::move(paths);
    }
    auto done = std::move(pending.done);
    // Drops the reference taken when the chooser was shown; the pending data goes with it.
    g_object_unref(dialog);
    done(std::move(chosen));
  });
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  guarded("answering a message box", [&] {
    auto& pending = *static_cast<Pending<MessageDone>*>(data);
    const bool accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
    auto done = std::move(pending.done);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    done(accepted);
  });
}

}  // namespace

Status NativeServices::open_uri(const std::string& uri, const std::optional<std::string>& with) {
  GErrorOut error;
  if (with) {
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
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(request.title.c_str(), parent_, action, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.multiple ? TRUE : FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (request.default_path) {
    // The page chooses this path: a name too long, or a folder we may not search, is simply not a
    // folder here (the form without an error code would throw).
    std::error_code error;
    if (std::filesystem::is_directory(*request.default_path, error)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), request.default_path->c_str());
    } else if (save) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), request.default_path->c_str());
    } else {
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), request.default_path->c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The chooser keeps its own reference (the one from _new) until its response arrives.
  g_signal_connect_data(chooser, "response", G_CALLBACK(on_chooser_response),
                        new Pending<ChooseDone>{std::move(done)}, free_pending<ChooseDone>, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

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
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response),
                        new Pending<MessageDone>{std::move(done)}, free_pending<MessageDone>,
                        GConnectFlags{});
  gtk_widget_show(dialog);
}

}  // namespace tosukaya::shell::gtk
