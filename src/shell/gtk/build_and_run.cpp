// The shell's entry on GTK: builds the backend and runs it for the rest of the process.
#include <memory>

#include "shell/gtk/backend.hpp"
#include "shell/run.hpp"

namespace tosukaya::shell {

Status build_and_run(AppBuilder builder, Context context) {
  // Once running it lives until the process ends: run() never returns, and workers may still post to it.
  auto backend = std::make_unique<gtk::Backend>();
  if (auto built = backend->build(std::move(builder), std::move(context)); !built.ok()) return built;
  backend.release()->run();
}

}  // namespace tosukaya::shell
