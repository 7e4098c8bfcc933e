// Event payloads sent against the previous one: what the page rebuilds is each payload exactly, and a
// growing list costs only what it gained.
#include "shell/event_wire.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tosukaya::shell {
namespace {

using ordered = nlohmann::ordered_json;

// The page's side, as the bridge does it: the arrays of the last payload and its number.
class Reader {
 public:
  // The payload the page's listeners get, or nothing where the bridge would give up.
  std::optional<ordered> read(const std::string& wire) {
    const ordered message = ordered::parse(wire);
    const auto last = last_;
    last_.reset();
    ordered payload;
    std::map<std::string, ordered> arrays;
    if (!message.contains("base")) {
      payload = message.at("payload");
      if (payload.is_object()) {
        for (const auto& [name, value] : payload.items()) {
          if (value.is_array()) arrays[name] = value;
        }
      }
    } else {
      if (!last || last->seq != message.at("base")) return std::nullopt;
      payload = ordered::object();
      for (const auto& member : message.at("members")) {
        const std::string name = member.at(0);
        ordered value = member.at(2);
        if (member.at(1) == 1) {
          const auto kept = last->arrays.find(name);
          if (kept == last->arrays.end()) return std::nullopt;
          ordered whole = kept->second;
          for (const auto& item : value) whole.push_back(item);
          value = whole;
        }
        if (value.is_array()) arrays[name] = value;
        payload[name] = value;
      }
    }
    last_ = Last{message.at("seq"), arrays};
    return payload;
  }

 private:
  struct Last {
    std::uint64_t seq;
    std::map<std::string, ordered> arrays;
  };
  std::optional<Last> last_;
};

// The members sent as additions, by name, with what was added.
std::map<std::string, ordered> additions(const std::string& wire) {
  std::map<std::string, ordered> added;
  const ordered message = ordered::parse(wire);
  if (!message.contains("members")) return added;
  for (const auto& member : message.at("members")) {
    if (member.at(1) == 1) added[member.at(0)] = member.at(2);
  }
  return added;
}

struct Sequence {
  const char* name;
  std::vector<std::string> payloads;
  // For each payload after the first: the additions expected ("" when it must go whole).
  std::vector<std::string> sent_as;
};

// Names the case in test listings, which would otherwise show its raw bytes and pointers.
void PrintTo(const Sequence& s, std::ostream* out) { *out << s.name; }

class EventWireSequence : public testing::TestWithParam<Sequence> {};

TEST_P(EventWireSequence, ThePageRebuildsEachPayloadAndGrowthGoesAsAdditions) {
  const auto& s = GetParam();
  EventWire wire;
  Reader page;
  std::uint64_t seq = 40;
  for (std::size_t i = 0; i < s.payloads.size(); ++i) {
    const std::string text = wire.next(s.payloads[i], ++seq);
    const auto message = ordered::parse(text);
    EXPECT_EQ(message.at("seq"), seq);
    const auto payload = page.read(text);
    ASSERT_TRUE(payload) << text;
    // Ordered comparison: member order is part of what the listeners see.
    EXPECT_EQ(payload->dump(), ordered::parse(s.payloads[i]).dump()) << "payload " << i << ", sent " << text;
    if (i == 0) {
      EXPECT_FALSE(message.contains("base")) << text;
    } else if (s.sent_as[i - 1].empty()) {
      EXPECT_FALSE(message.contains("base")) << "payload " << i << " should go whole: " << text;
    } else {
      EXPECT_EQ(message.at("base"), seq - 1) << text;
      EXPECT_EQ(ordered(additions(text)).dump(), ordered::parse(s.sent_as[i - 1]).dump()) << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, EventWireSequence,
    testing::Values(
        Sequence{"ProgressOfABatch",
                 {R"({"total":3,"completed":0,"current_file":"a.heic","errors":[]})",
                  R"({"total":3,"completed":1,"current_file":"b.heic","errors":["a.heic: bad"]})",
                  R"({"total":3,"completed":2,"current_file":"c.heic","errors":["a.heic: bad","b.heic: \"x\", [y]"]})",
                  R"({"total":3,"completed":3,"current_file":"","errors":["a.heic: bad","b.heic: \"x\", [y]"]})"},
                 {"", R"({"errors":["b.heic: \"x\", [y]"]})", R"({"errors":[]})"}},
        Sequence{"SpacesAndEveryScalar",
                 {"{ \"a\" : [ 1 , true , null , \"s\" ] , \"n\" : -1.5e3 }",
                  "{ \"a\" : [ 1 , true , null , \"s\" ] ,\n \"n\" : 2 }",
                  "{ \"a\" : [ 1 , true , null , \"s\" ,false, \"t\"] , \"n\" : 2 }"},
                 {R"({"a":[]})", R"({"a":[false,"t"]})"}},
        Sequence{"ChangedShrunkOrExtendedItemsGoWhole",
                 {R"({"a":[1]})", R"({"a":[12]})", R"({"a":[12,3]})", R"({"a":[12]})", R"({"a":[2,12]})"},
                 {"", R"({"a":[3]})", "", ""}},
        Sequence{"AnEmptyListThatFills",
                 {R"({"a":[]})", R"({"a":["x"]})", R"({"a":["x","y"]})"},
                 {"", R"({"a":["y"]})"}},
        Sequence{"MembersReorderedAddedAndDropped",
                 {R"({"a":[1],"b":"x"})", R"({"c":{"d":[1]},"b":"y","a":[1,2]})", R"({"a":[1,2,3]})"},
                 {R"({"a":[2]})", R"({"a":[3]})"}},
        Sequence{"NestedListsAreSentWhole",
                 {R"({"a":[[1]],"b":[{"c":1}]})", R"({"a":[[1],[2]],"b":[{"c":1},{"c":2}]})"},
                 {""}},
        Sequence{"PayloadsThatAreNotObjects",
                 {R"([1,2])", R"([1,2,3])", R"("text")", "null", R"({"a":[1]})", "7", R"({"a":[1,2]})"},
                 {"", "", "", "", "", ""}},
        Sequence{"NamesThePageCouldReadOtherwise",
                 {R"({"a\u0062":[1]})", R"({"a\u0062":[1,2]})", R"({"x":[1],"x":[1]})", R"({"x":[1],"x":[1,2]})",
                  R"({"__proto__":[1]})", R"({"__proto__":[1,2]})"},
                 {"", "", "", "", R"({"__proto__":[2]})"}}),
    [](const testing::TestParamInfo<Sequence>& param) { return std::string(param.param.name); });

TEST(EventWire, AListOfThousandsGrowsByItsNewItemOnly) {
  EventWire wire;
  std::string errors;
  std::string last;
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) errors += ',';
    errors += "\"folder/" + std::to_string(i) + ".heic: ファイルの読み込みに失敗しました\"";
    last = wire.next(R"({"total":2000,"completed":)" + std::to_string(i + 1) + R"(,"errors":[)" + errors + "]}",
                     static_cast<std::uint64_t>(i + 1));
  }
  EXPECT_LT(last.size(), 300u) << last;
  EXPECT_EQ(ordered(additions(last)).dump(),
            ordered::parse(R"({"errors":["folder/1999.heic: ファイルの読み込みに失敗しました"]})").dump());
}

TEST(EventWire, NoNestingDepthReachesARecursionAndBrokenTextGoesWhole) {
  EventWire wire;
  const std::string deep = R"({"a":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  for (const std::string& payload : {deep, deep, std::string(R"({"a":[1)"), std::string(R"({"a":[1]} x)"),
                                     std::string(R"({"a":"unterminated)")}) {
    EXPECT_EQ(wire.next(payload, 7), R"({"seq":7,"payload":)" + payload + "}");
  }
}

TEST(EventWire, AnObjectOfManyMembersTakesLinearTime) {
  // A page may emit any object; a search per member would take minutes on the UI thread here.
  std::string members;
  for (int i = 0; i < 200'000; ++i) members += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":[1]";
  EventWire wire;
  wire.next("{" + members + "}", 1);
  const std::string grown = wire.next("{" + members + R"(,"last":[2]})", 2);
  EXPECT_EQ(additions(grown).size(), 200'000u);
}

// A wire keeps the previous payload between events; a large one must not stay behind once a small one
// has come, nor anything once the event's wire is let go.
TEST(EventWire, HoldsNoMoreThanThePreviousPayloadNeeds) {
  std::string many_members;
  for (int i = 0; i < 100'000; ++i) many_members += (i ? ",\"m" : "{\"m") + std::to_string(i) + "\":[1]";
  many_members += "}";
  const std::string small = R"({"errors":["y"]})";
  for (const std::string& large : {R"({"errors":[")" + std::string(8 << 20, 'x') + R"("]})", many_members}) {
    SCOPED_TRACE(large.substr(0, 20));
    EventWire wire;
    wire.next(large, 1);
    EXPECT_GE(wire.held_bytes(), large.size());
    wire.next(small, 2);
    EXPECT_LT(wire.held_bytes(), 1024u);
    // The small one is a base as any other.
    EXPECT_EQ(ordered(additions(wire.next(R"({"errors":["y","z"]})", 3))).dump(), R"({"errors":["z"]})");
  }
}

TEST(EventWires, ForgettingAnEventLetsGoOfItsPayloadOnly) {
  EventWires wires;
  wires.next("large", R"({"l":[")" + std::string(4 << 20, 'x') + R"("]})");
  wires.next("small", R"({"l":[1]})");
  EXPECT_GE(wires.held_bytes(), std::size_t{4} << 20);
  wires.forget("large");
  EXPECT_LT(wires.held_bytes(), 1024u);
  EXPECT_EQ(ordered(additions(wires.next("small", R"({"l":[1,2]})"))).dump(), R"({"l":[2]})");
  wires.forget("small");
  EXPECT_EQ(wires.held_bytes(), 0u);
}

TEST(EventWires, EachEventBuildsOnItsOwnPayloadAndForgettingStartsWhole) {
  EventWires wires;
  const auto base_of = [](const std::string& wire) -> std::optional<std::uint64_t> {
    const auto message = ordered::parse(wire);
    if (!message.contains("base")) return std::nullopt;
    return message.at("base").get<std::uint64_t>();
  };
  const auto first_a = ordered::parse(wires.next("a", R"({"l":[1]})")).at("seq").get<std::uint64_t>();
  EXPECT_FALSE(base_of(wires.next("b", R"({"l":[1]})")));
  EXPECT_EQ(base_of(wires.next("a", R"({"l":[1,2]})")), first_a);
  const auto b_seq = ordered::parse(wires.next("b", R"({"l":[1,2]})")).at("seq").get<std::uint64_t>();

  wires.forget("a");
  EXPECT_FALSE(base_of(wires.next("a", R"({"l":[1,2,3]})")));
  EXPECT_EQ(base_of(wires.next("b", R"({"l":[1,2,3]})")), b_seq);

  wires.forget();
  const std::string after = wires.next("b", R"({"l":[1,2,3,4]})");
  EXPECT_FALSE(base_of(after));
  // Numbers go on across documents, so that no payload of an earlier one can pass as a base.
  EXPECT_GT(ordered::parse(after).at("seq").get<std::uint64_t>(), b_seq);
}

}  // namespace
}  // namespace tosukaya::shell
