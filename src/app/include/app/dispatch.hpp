// The command handler: recognises convert_heic_to_jpg and runs it as a task off the UI thread.
#pragma once

#include <optional>
#include <string_view>

#include "app/convert_command.hpp"
#include "shell/page_call.hpp"
#include "shell/task_runtime.hpp"

namespace tosukaya {

inline constexpr std::string_view kProgressEvent = "conversion-progress";
// The answer of a batch that ended in a fatal stop, followed by ": " and the stop's message when it has one.
inline constexpr std::string_view kBatchStoppedText = "変換処理が異常終了しました";

// One convert_heic_to_jpg call: owns the whole page call until it has run.
class CommandTask final : public shell::Task {
 public:
  explicit CommandTask(shell::PageCall call) : call_(std::move(call)) {}
  ~CommandTask() override;
  CommandTask(const CommandTask&) = delete;
  CommandTask& operator=(const CommandTask&) = delete;

  void run() override;

 private:
  friend void destroy_command_task(CommandTask& task);
  std::optional<shell::PageCall> call_;
};

// Releases what the task still owns; a task that never ran drops its call unanswered.
void destroy_command_task(CommandTask& task);

// Takes the call when its command is exactly "convert_heic_to_jpg": starts its task on the call's
// runtime, releases the join handle and gives true. Otherwise releases the call and gives false.
bool dispatch_command(shell::PageCall call);

}  // namespace tosukaya
