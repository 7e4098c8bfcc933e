// The command handler and the task that runs one batch.
#include "app/dispatch.hpp"

#include <cstdio>
#include <exception>

#include "convert/json_writer.hpp"
#include "convert/progress_sink.hpp"

namespace tosukaya {
namespace {

class ProgressEvents final : public ProgressSink {
 public:
  explicit ProgressEvents(shell::AppHandle app) : app_(std::move(app)) {}
  void emit_progress(const ConversionProgress& progress) override {
    (void)app_.emit(kProgressEvent, write_conversion_progress(progress));  // the batch goes on regardless
  }

 private:
  shell::AppHandle app_;
};

}  // namespace

CommandTask::~CommandTask() { destroy_command_task(*this); }

void destroy_command_task(CommandTask& task) { task.call_.reset(); }

void CommandTask::run() {
  if (!call_) return;
  shell::PageCall call = std::move(*call_);
  call_.reset();
  try {
    ProgressEvents progress(call.app);
    auto answer = run_convert_command(call.payload, progress);
    if (answer.ok()) {
      call.responder.resolve(std::move(answer).value());
    } else {
      call.responder.reject(answer.error());
    }
  } catch (const std::exception& stop) {
    // A fatal stop ends this task only. The page still waits for its answer, and without one its
    // start button would stay disabled for good.
    std::fprintf(stderr, "command task stopped: %s\n", stop.what());
    call.responder.reject(std::string(kBatchStoppedText) + ": " + stop.what());
  } catch (...) {
    std::fprintf(stderr, "command task stopped\n");
    call.responder.reject(kBatchStoppedText);
  }
}

bool dispatch_command(shell::PageCall call) {
  if (call.command != kConvertCommand) return false;  // whole-string, byte-for-byte: case and length count
  shell::TaskRuntime& runtime = call.app.runtime();
  runtime.spawn(std::make_unique<CommandTask>(std::move(call))).release();
  return true;
}

}  // namespace tosukaya
