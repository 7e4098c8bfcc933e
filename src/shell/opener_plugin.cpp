// The opener plug-in.
#include "shell/opener_plugin.hpp"

#include "shell/call_arguments.hpp"

namespace tosukaya::shell {
namespace {

using Json = nlohmann::json;

// Acts only on unprevented left clicks, walking up to the nearest anchor with an href. Links that
// ask for no new window, fail to parse or use another scheme keep their default behaviour. A
// rejected invoke is only logged to the console.
constexpr std::string_view kLinkScript = R"JS((function () {
  'use strict';
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var node = e.target;
    while (node && !(node.tagName === 'A' && node.href)) node = node.parentElement;
    if (!node) return;
    if (!(node.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(node.href); } catch (err) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__LANTERN__.invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) {
      console.error(err);
    });
  });
})();)JS";

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(bool open_clicked_links) : open_clicked_links_(open_clicked_links) {}

  std::string_view name() const override { return "opener"; }
  std::string page_script() const override {
    // When open_clicked_links is false, no page script is injected and clicked links are not
    // intercepted.
    return open_clicked_links_ ? std::string(kLinkScript) : std::string();
  }

  bool handle(std::string_view command, PageCall& call, PluginEnv& env) override {
    // An unknown command returns false before the responder is touched, so the call stays with its
    // caller for another handler.
    const Json& args = call_arguments(call);
    if (command == "open_url") {
      open_url(command, args, call, env);
    } else if (command == "reveal_item_in_dir") {
      reveal(command, args, call, env);
    } else {
      return false;
    }
    return true;
  }

 private:
  static void open_url(std::string_view command, const Json& args, PageCall& call, PluginEnv& env) {
    const auto url = required_string(args, command, "url");
    if (!url.ok()) {
      call.responder.reject(url.error());
      return;
    }
    // "with" may be absent. Its string is viewed for the access check, while open_uri receives the
    // owned optional.
    const auto with = optional_string(args, command, "with");
    if (!with.ok()) {
      call.responder.reject(with.error());
      return;
    }
    std::optional<std::string_view> with_view;
    if (with.value()) with_view = *with.value();
    // The access check comes before the platform call, so a refused URL or program never reaches
    // the system handler.
    if (auto allowed = env.access.check_open_url(url.value(), with_view); !allowed.ok()) {
      call.responder.reject(allowed.error());
      return;
    }
    if (auto opened = env.platform.open_uri(url.value(), with.value()); !opened.ok()) {
      call.responder.reject(opened.error());
      return;
    }
    call.responder.resolve("null");
  }

  static void reveal(std::string_view command, const Json& args, PageCall& call, PluginEnv& env) {
    std::vector<std::string> paths;
    // A "paths" array takes precedence over "path". A single non-string element, as in {"paths":
    // ["a", 1]}, rejects the whole call before anything is revealed. An absent or non-array
    // "paths" falls back to the required "path".
    if (const auto it = args.find("paths"); it != args.end() && it->is_array()) {
      for (const auto& path : *it) {
        if (!path.is_string()) {
          call.responder.reject(invalid_args_text(command, "paths", "invalid type, expected a string"));
          return;
        }
        paths.push_back(path.get<std::string>());
      }
    } else {
      const auto path = required_string(args, command, "path");
      if (!path.ok()) {
        call.responder.reject(path.error());
        return;
      }
      paths.push_back(path.value());
    }
    // All gathered paths go to the platform in one call; a platform error is passed to the page as
    // the rejection text.
    if (auto shown = env.platform.reveal_items(paths); !shown.ok()) {
      call.responder.reject(shown.error());
      return;
    }
    call.responder.resolve("null");
  }

  bool open_clicked_links_;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(bool open_clicked_links) {
  return std::make_unique<OpenerPlugin>(open_clicked_links);
}

}  // namespace tosukaya::shell
