// The text of a libheif error: code and sub-code names, and the message only when it is valid UTF-8.
#include "convert/heif_error_text.hpp"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <string>

namespace tosukaya {
namespace {

// Each case pairs a raw code and sub-code with the whole expected text, the code's name and then
// the sub-code's name in parentheses, one blank, then the message. The blank stays even when the
// message is null, empty or rejected, so the text never ends right after the closing parenthesis.
TEST(HeifErrorText, NamesCodesAndSubcodesAndKeepsTheBlankBeforeTheMessage) {
  struct Case {
    int code;
    int subcode;
    const char* message;
    std::string expected;
  };
  // Sub-codes are named without regard to the code: 6003 is named under code 12. Numbers outside
  // the table give Unknown, whether they are zero, negative, beyond the last code, or a gap
  // between known sub-codes such as 148 between 143 and 149.
  const Case cases[] = {
      {2, 102, "Invalid input: No 'ftyp' box", "InvalidInput(NoFtypBox) Invalid input: No 'ftyp' box"},
      {13, 0, nullptr, "ContextCreateFailed(Unspecified) "},
      {1, 0, "", "InputDoesNotExist(Unspecified) "},
      {12, 6003, "x", "Canceled(NoMatchingDecoderInstalled) x"},
      {0, 99, "m", "Unknown(Unknown) m"},
      {14, 144, "m", "Unknown(Unknown) m"},
      {-1, -1, "m", "Unknown(Unknown) m"},
      {4, 143, "", "UnsupportedFeature(NoAvccBox) "},
      {4, 148, "", "UnsupportedFeature(Unknown) "},
      {4, 149, "", "UnsupportedFeature(InvalidMiniBox) "},
      {5, 2008, "", "UsageError(ItemReferenceCycle) "},
      {9, 5004, "", "EncodingError(TooManyRegions) "},
      {11, 6004, "", "PluginLoadingError(Unknown) "},
      {3, 3007, "", "UnsupportedFileType(UnsupportedEssentialProperty) "},
      // A message that is not UTF-8 is dropped whole, not repaired.
      {6, 0, "bad \xff byte", "MemoryAllocationError(Unspecified) "},
      {2, 100, "日本語", "InvalidInput(EndOfData) 日本語"},
  };
  for (const Case& c : cases) {
    // The code and sub-code are streamed into the failure message, so a failing case names itself
    // among the sixteen.
    EXPECT_EQ(heif_error_text(c.code, c.subcode, c.message), c.expected) << c.code << "/" << c.subcode;
  }
}

// The table is written by hand; check it against the numbers of the libheif we build with.
TEST(HeifErrorText, AgreesWithLibheifsOwnNumbers) {
  // Each pair ties a constant from the libheif header to the name the hand-written table gives it.
  // If the header renumbers, this test fails instead of the converter quietly printing the wrong
  // name.
  struct Case {
    int number;
    std::string_view name;
  };
  const Case codes[] = {{heif_error_Input_does_not_exist, "InputDoesNotExist"},
                        {heif_error_Invalid_input, "InvalidInput"},
                        {heif_error_Unsupported_filetype, "UnsupportedFileType"},
                        {heif_error_Decoder_plugin_error, "DecoderPluginError"},
                        {heif_error_Color_profile_does_not_exist, "ColorProfileDoesNotExist"}};
  // The codes come from the start, middle and end of libheif's range, so a table shifted by one
  // entry cannot pass.
  for (const Case& c : codes) EXPECT_EQ(heif_error_code_name(c.number), c.name);
  const Case subcodes[] = {{heif_suberror_End_of_data, "EndOfData"},
                           {heif_suberror_No_ftyp_box, "NoFtypBox"},
                           {heif_suberror_Invalid_grid_data, "InvalidGridData"},
                           {heif_suberror_Security_limit_exceeded, "SecurityLimitExceeded"},
                           {heif_suberror_Unsupported_bit_depth, "UnsupportedBitDepth"},
                           {heif_suberror_Cannot_write_output_data, "CannotWriteOutputData"},
                           {heif_suberror_Plugin_loading_error, "PluginLoadingError"}};
  // The sub-codes are spread across several of libheif's numbered groups, so each group's part of
  // the table is checked.
  for (const Case& c : subcodes) EXPECT_EQ(heif_suberror_name(c.number), c.name);
}

}  // namespace
}  // namespace tosukaya
