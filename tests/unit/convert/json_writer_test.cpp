// The JSON texts of the event payload and of the answer: member order, no white space, exact escaping.
#include "convert/json_writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>


namespace tosukaya {
namespace {

TEST(WriteConversionResult, WithoutErrorsIsSuccessAndTwoBrackets) {
  // Only the counts are set. The expected text fixes the member order success, total_files,
  // converted, skipped, errors, with an empty array written as [].
  ConversionResult result;
  result.total_files = 3;
  result.converted = 2;
  result.skipped = 1;
  EXPECT_EQ(write_conversion_result(result),
            R"({"success":true,"total_files":3,"converted":2,"skipped":1,"errors":[]})");
}

TEST(WriteConversionResult, ErrorsInOrderAndLargeCounts) {
  // Members in declaration order. The largest 64-bit count must come out in full integer digits,
  // and non-ASCII text is written as raw UTF-8.
  ConversionResult result{false, 18446744073709551615ULL, 0, 0, {"a.heic: x", "写真.heic: 読めない"}};
  EXPECT_EQ(write_conversion_result(result),
            R"({"success":false,"total_files":18446744073709551615,"converted":0,"skipped":0,)"
            R"("errors":["a.heic: x","写真.heic: 読めない"]})");
}

TEST(WriteConversionProgress, EmptyNameIsTwoQuotes) {
  // Progress members come in the order total, completed, current_file, errors. An empty current
  // name is still written as a string, not left out.
  ConversionProgress progress{2, 1, "", {"b.heic: failed"}};
  EXPECT_EQ(write_conversion_progress(progress),
            R"({"total":2,"completed":1,"current_file":"","errors":["b.heic: failed"]})");
}

TEST(AppendJsonString, EscapesOnlyQuoteBackslashAndControlBytes) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7f"
       "/</script>",
       "\"\x7f"
       "/</script>\""},
      {"写真\xe2\x80\xa8"
       "end",
       "\"写真\xe2\x80\xa8"
       "end\""},  // U+2028 passes unchanged
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.written);
    // Parsing the output back with nlohmann must give the original bytes, which shows every escape
    // is valid JSON.
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), c.text) << "does not read back: " << out;
  }
}

}  // namespace
}  // namespace tosukaya
