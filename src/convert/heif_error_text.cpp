// The text of a libheif error as the user sees it: "<CodeName>(<SubcodeName>) <message>".
#include "convert/heif_error_text.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "convert/utf8_lossy.hpp"

namespace tosukaya {
namespace {

// Pairs a libheif subcode number with the name shown for it; `kSuberrorNames` is an array of
// these, kept in ascending order of `number`.
struct NamedNumber {
  int number;
  std::string_view name;
};

// Names fixed by libheif's heif_error_code numbering.
constexpr std::array<std::string_view, 14> kCodeNames = {
    "Unknown",          "InputDoesNotExist",  "InvalidInput",        "UnsupportedFileType",
    "UnsupportedFeature", "UsageError",       "MemoryAllocationError", "DecoderPluginError",
    "EncoderPluginError", "EncodingError",    "ColorProfileDoesNotExist", "PluginLoadingError",
    "Canceled",         "ContextCreateFailed",
};

// Sorted by number, for a binary search.
constexpr std::array<NamedNumber, 76> kSuberrorNames = {{
    {0, "Unspecified"},
    {100, "EndOfData"},
    {101, "InvalidBoxSize"},
    {102, "NoFtypBox"},
    {103, "NoIdatBox"},
    {104, "NoMetaBox"},
    {105, "NoHdlrBox"},
    {106, "NoHvccBox"},
    {107, "NoPitmBox"},
    {108, "NoIpcoBox"},
    {109, "NoIpmaBox"},
    {110, "NoIlocBox"},
    {111, "NoIinfBox"},
    {112, "NoIprpBox"},
    {113, "NoIrefBox"},
    {114, "NoPictHandler"},
    {115, "IpmaBoxReferencesNonExistingProperty"},
    {116, "NoPropertiesAssignedToItem"},
    {117, "NoItemData"},
    {118, "InvalidGridData"},
    {119, "MissingGridImages"},
    {120, "InvalidCleanAperture"},
    {121, "InvalidOverlayData"},
    {122, "OverlayImageOutsideOfCanvas"},
    {123, "AuxiliaryImageTypeUnspecified"},
    {124, "NoOrInvalidPrimaryItem"},
    {125, "NoInfeBox"},
    {126, "UnknownColorProfileType"},
    {127, "WrongTileImageChromaFormat"},
    {128, "InvalidFractionalNumber"},
    {129, "InvalidImageSize"},
    {130, "InvalidPixiBox"},
    {131, "NoAv1cBox"},
    {132, "WrongTileImagePixelDepth"},
    {133, "UnknownNclxColorPrimaries"},
    {134, "UnknownNclxTransferCharacteristics"},
    {135, "UnknownNclxMatrixCoefficients"},
    {136, "InvalidRegionData"},
    {137, "NoIspeProperty"},
    {138, "CameraIntrinsicMatrixUndefined"},
    {139, "CameraExtrinsicMatrixUndefined"},
    {140, "InvalidJ2kCodeStream"},
    {141, "NoVvccBox"},
    {142, "NoIcbrBox"},
    {143, "NoAvccBox"},
    {149, "InvalidMiniBox"},
    {150, "DecompressionInvalidData"},
    {1000, "SecurityLimitExceeded"},
    {1001, "CompressionInitialisationError"},
    {2000, "NonExistingItemReferenced"},
    {2001, "NullPointerArgument"},
    {2002, "NonExistingImageChannelReferenced"},
    {2003, "UnsupportedPluginVersion"},
    {2004, "UnsupportedWriterVersion"},
    {2005, "UnsupportedParameter"},
    {2006, "InvalidParameterValue"},
    {2007, "InvalidProperty"},
    {2008, "ItemReferenceCycle"},
    {3000, "UnsupportedCodec"},
    {3001, "UnsupportedImageType"},
    {3002, "UnsupportedDataVersion"},
    {3003, "UnsupportedColorConversion"},
    {3004, "UnsupportedItemConstructionMethod"},
    {3005, "UnsupportedHeaderCompressionMethod"},
    {3006, "UnsupportedGenericCompressionMethod"},
    {3007, "UnsupportedEssentialProperty"},
    {4000, "UnsupportedBitDepth"},
    {5000, "CannotWriteOutputData"},
    {5001, "EncoderInitialization"},
    {5002, "EncoderEncoding"},
    {5003, "EncoderCleanup"},
    {5004, "TooManyRegions"},
    {6000, "PluginLoadingError"},
    {6001, "PluginIsNotLoaded"},
    {6002, "CannotReadPluginDirectory"},
    {6003, "NoMatchingDecoderInstalled"},}};

// Stops the build if an entry is added out of order, since the binary search in
// `heif_suberror_name` gives wrong misses on an unsorted table.
static_assert(std::is_sorted(kSuberrorNames.begin(), kSuberrorNames.end(),
                             [](const NamedNumber& a, const NamedNumber& b) { return a.number < b.number; }));

}  // namespace

// Indexes `kCodeNames` directly by code. Code 2 gives "InvalidInput". Code 0, negative codes and
// codes from 14 up all give "Unknown", so the index is always within the array.
std::string_view heif_error_code_name(int code) {
  if (code < 1 || code >= static_cast<int>(kCodeNames.size())) {
    return "Unknown";
  }
  return kCodeNames[static_cast<std::size_t>(code)];
}

// Finds the first entry whose number is not below `subcode`, then checks that the number matches
// exactly. Subcode 101 gives "InvalidBoxSize". Subcode 144 lands on the entry for 149 and gives
// "Unknown". Subcode 7000 runs past the end and also gives "Unknown".
std::string_view heif_suberror_name(int subcode) {
  const auto found = std::lower_bound(kSuberrorNames.begin(), kSuberrorNames.end(), subcode,
                                      [](const NamedNumber& entry, int number) { return entry.number < number; });
  if (found == kSuberrorNames.end() || found->number != subcode) {
    return "Unknown";
  }
  return found->name;
}

// Joins the two names and the message. For example, code 2, subcode 101 and message "bad" give
// "InvalidInput(InvalidBoxSize) bad". The text always keeps the ") " separator, even when no
// message follows it.
std::string heif_error_text(int code, int subcode, const char* message) {
  std::string text;
  text.append(heif_error_code_name(code));
  text.push_back('(');
  text.append(heif_suberror_name(subcode));
  text.append(") ");
  // A null message, or one that is not valid UTF-8, is left out whole rather than cut or repaired,
  // so the result is only the names, as in "Unknown(Unknown) ".
  if (message != nullptr) {
    const std::string_view view(message);
    if (is_valid_utf8(view)) {
      text.append(view);
    }
  }
  return text;
}

}  // namespace tosukaya
