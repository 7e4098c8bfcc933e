// Fuzzes the reader of the argument `options`: any JSON value gives a record or one of its error texts.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/convert_command.hpp"
#include "fuzz_check.hpp"

namespace {

constexpr std::string_view kPrefix = "invalid args `options` for command `convert_heic_to_jpg`: ";

void check_answer(const tosukaya::Result<tosukaya::ConversionOptions>& answer) {
  using tosukaya::fuzz::check;
  if (answer.ok()) return;
  const std::string& text = answer.error();
  check(text.starts_with(kPrefix), "error text lacks the argument prefix");
  const std::string_view reason = std::string_view(text).substr(kPrefix.size());
  check(tosukaya::fuzz::starts_with_any(reason, {"missing field `", "duplicate field `", "invalid length ",
                                                 "invalid type: ", "invalid value: ", "unknown variant `",
                                                 "command convert_heic_to_jpg missing required key options"}),
        "error text is none of the reader's templates");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  // Both as the member `options` and as the whole payload, which exercises the missing-key path.
  check_answer(tosukaya::read_options_argument("convert_heic_to_jpg",
                                               tosukaya::shell::CallPayload{nlohmann::json{{"options", value}}}));
  check_answer(tosukaya::read_options_argument("convert_heic_to_jpg", tosukaya::shell::CallPayload{value}));
  return 0;
}
