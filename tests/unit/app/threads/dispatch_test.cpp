// The command handler takes exactly convert_heic_to_jpg and runs it as a task; everything else is released.
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shell/event_hub.hpp"
#include "support/heif_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "unit/shell/fake_page_host.hpp"

namespace tosukaya {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Shared through shared_ptr by the fixture and every responder that make_call builds, so an answer
// given on a worker thread still has somewhere to go after the call itself is gone.
struct Answers {
  std::mutex mutex;
  // Each answer as its ok flag and text, in arrival order; it is only ever appended to.
  std::vector<std::pair<bool, std::string>> list;
  // Set when the list first reaches one entry; wait_for_answer blocks on its future.
  std::promise<void> first;
};

// Each test gets a fresh host, event hub, runtime, answer record and token, so release checks and
// answer counts never carry over between tests.
class DispatchTest : public testing::Test {
 protected:
  // A call whose responder records its answer; `token` shows whether anything still holds the call.
  shell::PageCall make_call(std::string command, json payload, shell::EventHub* events = nullptr) {
    // The responder keeps copies of both shared pointers: answers_ so it can record, token_ so the
    // call's lifetime shows in token_.use_count().
    auto answers = answers_;
    auto token = token_;
    shell::Responder responder([answers, token](bool ok, std::string text) {
      std::lock_guard lock(answers->mutex);
      answers->list.emplace_back(ok, std::move(text));
      // A promise may be set only once, and a second set_value throws, so later answers are only
      // appended and the test still sees them through list.size().
      if (answers->list.size() == 1) answers->first.set_value();
    });
    // With no hub passed, the call uses the fixture's events_, which posts through host_; a test
    // passes its own hub to send events elsewhere.
    return shell::PageCall{std::move(command),
                           shell::CallPayload(std::move(payload)),
                           {},
                           shell::WebViewRef{"main", "main", "lantern://localhost/index.html", {}},
                           shell::AppHandle(events != nullptr ? events : &events_, &runtime_),
                           std::move(responder)};
  }

  // The one answer, parsed as the page would read it.
  std::pair<bool, json> wait_for_answer() {
    // A promise hands out its future only once, so wait_for_answer can be called at most once per
    // test.
    EXPECT_EQ(answers_->first.get_future().wait_for(30s), std::future_status::ready);
    std::lock_guard lock(answers_->mutex);
    EXPECT_EQ(answers_->list.size(), 1u);
    // When no answer came, the failures above are already recorded; this returns null instead of
    // reading past the end of the list.
    if (answers_->list.empty()) return {false, nullptr};
    // The answer text is JSON: an error arrives as a JSON string, a result as an object.
    return {answers_->list[0].first, json::parse(answers_->list[0].second)};
  }

  // The fixture's own token_ is one reference and each live responder adds one, so a count of 1
  // means every copy of the call has been destroyed.
  bool call_released() const { return token_.use_count() == 1; }
  // The task lets go of its call just after answering, on its worker thread.
  bool call_released_soon() const {
    // Polls every millisecond for up to 30 seconds, since the worker lets go of the call a little
    // after the answer that wait_for_answer saw.
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !call_released() && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(1ms);
    }
    return call_released();
  }

  test::FakePageHost host_;
  // Declared after host_ because it is built on it; members are constructed in declaration order.
  shell::EventHub events_{host_};
  shell::TaskRuntime runtime_{2};
  std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

// Each name differs from the accepted one by case, one character, surrounding space, a prefix, or
// is empty.
TEST_F(DispatchTest, OtherNamesAreDeclinedAndTheCallReleasedAtOnce) {
  for (const char* name :
       {"Convert_heic_to_jpg", "CONVERT_HEIC_TO_JPG", "convert_heic_to_jp", "convert_heic_to_jpgx",
        "convert_heic_to_jpg ", " convert_heic_to_jpg", "plugin:convert_heic_to_jpg", ""}) {
    SCOPED_TRACE(name);
    // The call is a temporary: when it is declined, nothing else holds it, so it is destroyed
    // before the next check.
    EXPECT_FALSE(dispatch_command(make_call(name, json::object())));
    EXPECT_TRUE(call_released());  // no task holds it
  }
  // The responder went with the call, so no answer can come later: none came before it went.
  std::lock_guard lock(answers_->mutex);
  EXPECT_TRUE(answers_->list.empty());
}

TEST_F(DispatchTest, TheCommandRunsAsATaskThatAnswersTheArgumentError) {
  // A true return only means the task was accepted; the answer arrives later, from the runtime's
  // worker.
  EXPECT_TRUE(dispatch_command(make_call("convert_heic_to_jpg", json{{"options", nullptr}})));
  const auto [ok, value] = wait_for_answer();
  EXPECT_FALSE(ok);
  EXPECT_EQ(value,
            "invalid args `options` for command `convert_heic_to_jpg`: invalid type: null, expected struct "
            "ConversionOptions");
}

// Two good files and one truncated file give total 3, converted 2 and one error, so success is
// false; b.HEIF in sub comes out as sub/b.jpg.
TEST_F(DispatchTest, ABatchEmitsProgressThenAnswersTheResult) {
  test::TempDir dir;
  const auto input = dir.path() / "in";
  std::filesystem::create_directories(input / "sub");
  test::write_fixture(test::HeifFixture::Rgb8, input / "a.heic");
  test::write_fixture(test::HeifFixture::Rgb8, input / "sub" / "b.HEIF");
  test::write_fixture(test::HeifFixture::Truncated, input / "c.heic");
  // The returned listener id is what each event script must carry.
  const auto listener = events_.listen(std::string(kProgressEvent), "main", 5);

  const json options = {{"input_folder", input.string()},
                        {"output_folder", (dir.path() / "out").string()},
                        {"quality", 90},
                        {"overwrite_mode", "Skip"}};
  ASSERT_TRUE(dispatch_command(make_call("convert_heic_to_jpg", json{{"options", options}})));
  const auto [ok, result] = wait_for_answer();
  ASSERT_TRUE(ok) << result;
  EXPECT_EQ(result.at("total_files"), 3);
  EXPECT_EQ(result.at("converted"), 2);
  EXPECT_EQ(result.at("skipped"), 0);
  EXPECT_EQ(result.at("success"), false);
  EXPECT_EQ(result.at("errors").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "sub" / "b.jpg"));

  // Progress events are posted to the UI thread through the host; only after run_posted are their
  // scripts there to count.
  host_.run_posted();
  ASSERT_EQ(host_.scripts.size(), 3u);
  for (std::size_t i = 0; i < host_.scripts.size(); ++i) {
    const auto event = test::parse_event(host_.scripts[i].text);
    ASSERT_TRUE(event.has_value()) << host_.scripts[i].text;
    EXPECT_EQ(event->event, "conversion-progress");
    EXPECT_EQ(event->listener, listener);
    EXPECT_EQ(event->payload.at("total"), 3);
    // One event goes out before each file, so the i-th event reports i files already completed: 0,
    // 1, 2.
    EXPECT_EQ(event->payload.at("completed"), i);
  }
  EXPECT_TRUE(call_released_soon());
}

// Stands for a fault deep inside a batch: its first progress event cannot be handed over.
class StoppingPageHost final : public shell::PageHost {
 public:
  // Every post fails, so the batch's first progress event throws before any file is converted.
  void post_to_ui(std::function<void()>) override { throw std::runtime_error("the window thread is gone"); }
  void evaluate_script(std::string_view, std::string) override {}
};

// run() is called on the test thread, so the throw from inside the batch is caught by the task and
// turned into the answer.
TEST_F(DispatchTest, AFatalStopInsideABatchIsAnsweredWithItsText) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "in");
  test::write_fixture(test::HeifFixture::Rgb8, dir.path() / "in" / "a.heic");
  StoppingPageHost stopping;
  shell::EventHub events{stopping};
  const json options = {{"input_folder", (dir.path() / "in").string()},
                        {"output_folder", (dir.path() / "out").string()},
                        {"quality", 90},
                        {"overwrite_mode", "Skip"}};
  // The call carries the stopping hub, so its progress goes to StoppingPageHost and not to host_.
  CommandTask task(make_call("convert_heic_to_jpg", json{{"options", options}}, &events));
  task.run();
  const auto [ok, value] = wait_for_answer();
  EXPECT_FALSE(ok);
  // The answer joins kBatchStoppedText, ": " and the thrown exception's text.
  EXPECT_EQ(value, std::string(kBatchStoppedText) + ": the window thread is gone");
  EXPECT_TRUE(call_released());
}

// Destroying a task that never ran must drop its call without calling the responder.
TEST_F(DispatchTest, ATaskDroppedBeforeItRanReleasesItsCallUnanswered) {
  {
    CommandTask task(make_call("convert_heic_to_jpg", json::object()));
    EXPECT_FALSE(call_released());
  }
  EXPECT_TRUE(call_released());
  std::lock_guard lock(answers_->mutex);
  EXPECT_TRUE(answers_->list.empty());
}

// After run() has answered and let go of the call, destroy_command_task must neither answer again
// nor release anything twice.
TEST_F(DispatchTest, DestroyingARunTaskHasNothingLeftToRelease) {
  CommandTask task(make_call("convert_heic_to_jpg", json::object()));
  task.run();
  {
    // Run on this thread, the task has answered by the time run() returns: the call is done with.
    std::lock_guard lock(answers_->mutex);
    ASSERT_EQ(answers_->list.size(), 1u);
    EXPECT_FALSE(answers_->list[0].first);  // `{}` carries no options
  }
  EXPECT_TRUE(call_released());
  destroy_command_task(task);
  EXPECT_TRUE(call_released());
  std::lock_guard lock(answers_->mutex);
  EXPECT_EQ(answers_->list.size(), 1u);
}

}  // namespace
}  // namespace tosukaya
