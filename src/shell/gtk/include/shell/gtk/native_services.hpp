// The system services plug-ins use, on GTK: URI launching, file manager, choosers, message boxes.
#pragma once

#include <gtk/gtk.h>

#include "shell/platform_services.hpp"

namespace tosukaya::shell::gtk {

class NativeServices final : public PlatformServices {
 public:
  // Dialogs are made transient for `parent` (nullable; set once the window exists).
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  Status open_uri(const std::string& uri, const std::optional<std::string>& with) override;
  Status reveal_items(const std::vector<std::string>& paths) override;
  void choose_files(const FileDialogRequest& request,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void show_message(const MessageRequest& request, std::function<void(bool)> done) override;

 private:
  GtkWindow* parent_ = nullptr;
};

}  // namespace tosukaya::shell::gtk
