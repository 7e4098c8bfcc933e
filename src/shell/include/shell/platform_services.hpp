// System services that plug-ins use, given by the platform backend. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tosukaya::shell {

struct FileDialogRequest {
  enum class Mode { Open, Save };
  Mode mode = Mode::Open;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
};

struct MessageRequest {
  enum class Buttons { Ok, OkCancel, YesNo };
  enum class Kind { Info, Warning, Error };
  Buttons buttons = Buttons::Ok;
  Kind kind = Kind::Info;
  std::string title;
  std::string message;
};

class PlatformServices {
 public:
  virtual ~PlatformServices() = default;
  // Opens `uri` with the system's handler for it, or with program `with`.
  virtual Status open_uri(const std::string& uri, const std::optional<std::string>& with) = 0;
  // Shows the items in the system's file manager.
  virtual Status reveal_items(const std::vector<std::string>& paths) = 0;
  // A native file or folder chooser; `done` runs on the UI thread with the chosen paths, or none
  // when the user cancelled.
  virtual void choose_files(const FileDialogRequest& request,
                            std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  // A native message box; `done` runs on the UI thread, true for Ok/Yes.
  virtual void show_message(const MessageRequest& request, std::function<void(bool)> done) = 0;
};

}  // namespace tosukaya::shell
