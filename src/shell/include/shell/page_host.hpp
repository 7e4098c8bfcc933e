// What the platform backend lends the shared shell logic: the UI thread and script evaluation.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tosukaya::shell {

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Any thread. Runs `work` on the UI thread, in the order of posting. This is the only way work
  // from other threads reaches the UI thread.
  virtual void post_to_ui(std::function<void()> work) = 0;
  // UI thread only. Runs `script` in the top frame of the web view with this label; nothing if it is gone.
  virtual void evaluate_script(std::string_view webview_label, std::string script) = 0;
  // UI thread only. As evaluate_script; `done` runs on the UI thread once the page has run the script
  // (at once when there is nothing to run it in). Lets the shell pace what it sends by the page's speed.
  virtual void evaluate_script_then(std::string_view webview_label, std::string script,
                                    std::function<void()> done) {
    evaluate_script(webview_label, std::move(script));
    done();
  }
};

}  // namespace tosukaya::shell
