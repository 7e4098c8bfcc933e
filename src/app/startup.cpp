// Start-up: the process boundary, the shell's set-up and the context thread.
#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "app/dispatch.hpp"
#include "app/page_call_access.hpp"
#include "shell/app_builder.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/run.hpp"
#include "util/fatal.hpp"

namespace tosukaya {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
// At most 15 characters: the kernel's limit for a thread name.
constexpr const char* kContextThreadName = "gen-app-context";

void report_stop(const char* thread_name, const char* message) {
  std::fprintf(stderr, "thread '%s' stopped: %s\n", thread_name, message);
}

struct ContextThread {
  ContextBuilder build;
  std::optional<Context> context;
  bool stopped = false;
};

void* context_thread_main(void* data) {
  auto& thread = *static_cast<ContextThread*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    thread.context.emplace(thread.build());
  } catch (const std::exception& stop) {
    report_stop(kContextThreadName, stop.what());
    thread.stopped = true;
  } catch (...) {
    report_stop(kContextThreadName, "unknown error");
    thread.stopped = true;
  }
  return nullptr;
}

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it at once.
Context build_context_on_thread(ContextBuilder build) {
  ContextThread thread{build, std::nullopt, false};
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) error = pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t handle{};
  if (error == 0) error = pthread_create(&handle, &attributes, context_thread_main, &thread);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    fatal("unable to create thread with 8MiB stack: " + std::string(std::strerror(error)) + " (os error " +
          std::to_string(error) + ")");
  }
  pthread_join(handle, nullptr);
  if (thread.stopped || !thread.context) {
    std::fprintf(stderr, "error: the generated application context failed during its creation\n");
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*thread.context);
}

}  // namespace

int run_process(void (*body)()) {
  // The main thread keeps the program's name: on Linux naming it renames the process for ps, top and
  // pgrep, and every thread started later would inherit the name. "main" is only what a fatal report says.
  try {
    body();
  } catch (const std::exception& stop) {
    report_stop("main", stop.what());
    return 101;
  } catch (...) {
    report_stop("main", "unknown error");
    return 101;
  }
  return 0;
}

void run_application(ContextBuilder build_context) {
  shell::AppBuilder builder;
  builder.register_plugin(shell::make_opener_plugin(/*open_clicked_links=*/true));
  builder.register_plugin(shell::make_dialog_plugin());
  builder.set_command_handler(dispatch_command);
  builder.set_access_check(make_page_call_access);

  Context context = build_context_on_thread(build_context);
  if (auto ran = shell::build_and_run(std::move(builder), std::move(context)); !ran.ok()) {
    fatal("error while running application: " + ran.error());
  }
}

}  // namespace tosukaya
