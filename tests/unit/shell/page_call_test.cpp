// The responder answers a call exactly once; the event-name rule.
#include "shell/page_call.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "shell/event_name.hpp"

namespace tosukaya::shell {
namespace {

// One call of the responder's callback: whether it resolved, and the JSON text it sent.
struct Answer {
  bool ok;
  std::string json;
};

Responder recording(std::vector<Answer>& answers) {
  // The lambda holds answers by reference, so the vector must outlive this Responder and every
  // Responder moved from it.
  return Responder([&answers](bool ok, std::string json) { answers.push_back({ok, std::move(json)}); });
}

TEST(Responder, AnswersOnlyOnce) {
  std::vector<Answer> answers;
  Responder responder = recording(answers);
  EXPECT_TRUE(responder.pending());
  EXPECT_TRUE(responder.resolve(R"({"a":1})"));
  // Only the first answer is sent and returns true; a later reject or resolve returns false and
  // sends nothing.
  EXPECT_FALSE(responder.reject("late"));
  EXPECT_FALSE(responder.resolve("2"));
  EXPECT_FALSE(responder.pending());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].json, R"({"a":1})");
}

TEST(Responder, RejectSendsTheErrorTextAsAJsonString) {
  std::vector<Answer> answers;
  Responder responder = recording(answers);
  EXPECT_TRUE(responder.reject("入力フォルダが存在しません \"x\""));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  // The reject text arrives as a JSON string, so its quotes are escaped and parsing gives back the
  // exact text.
  EXPECT_EQ(nlohmann::json::parse(answers[0].json), "入力フォルダが存在しません \"x\"");
}

TEST(Responder, MovingCarriesTheAnswerAndDroppingSendsNothing) {
  std::vector<Answer> answers;
  {
    Responder first = recording(answers);
    Responder second = std::move(first);
    // A moved-from responder has nothing left to answer and returns false.
    EXPECT_FALSE(first.resolve("1"));  // NOLINT(bugprone-use-after-move): the moved-from one is empty
    Responder third = recording(answers);
    third = std::move(second);  // the old `third` is dropped unanswered
    EXPECT_TRUE(third.resolve("3"));
    // Goes out of scope unanswered. Only "3" was recorded, so destroying a pending responder sends
    // nothing.
    Responder dropped = recording(answers);
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].json, "3");
}

TEST(EventName, LettersDigitsAndFourMarks) {
  // The accepted marks are '-', '/', ':' and '_'.
  for (const char* good : {"conversion-progress", "a", "A/b:c_d-9", "lantern://x", "0"}) {
    EXPECT_TRUE(is_valid_event_name(good)) << good;
  }
  // Letters are ASCII only, so "ümlaut" fails, as do the empty name, space, '.', '*', tab, ';' and
  // '"'.
  for (const char* bad : {"", "has space", "dot.ted", "star*", "ümlaut", "tab\t", "semi;", "a\"b"}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace tosukaya::shell
