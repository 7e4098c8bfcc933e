// Conversion of one HEIC/HEIF file into one JPEG file.
#include "convert/single_file.hpp"

#include "convert/file_write.hpp"
#include "convert/single_file_steps.hpp"

namespace tosukaya {

Result<JpegBytes> encode_photo(const InputFile& input, std::uint8_t quality, DecodeLimit limit) {
  // The decoded image is released as soon as its rows are packed, so that it and the JPEG are never
  // held at the same time.
  Result<PackedRgb> packed = [&]() -> Result<PackedRgb> {
    Result<DecodedHeif> decoded =
        decode_primary_image(input, default_decoding_threads(), TransformRoute::OursWhenKnown, limit);
    if (!decoded) {
      return std::move(decoded).take_error();
    }
    return pack_decoded_image(decoded.value());
  }();
  if (!packed) {
    return std::move(packed).take_error();
  }
  const PackedRgb& rgb = packed.value();
  return encode_jpeg(rgb.pixels.get(), rgb.width, rgb.row_bytes, rgb.height, quality);
}

Status convert_single_file(const std::filesystem::path& input, const std::filesystem::path& output,
                           std::uint8_t quality, DecodeLimit limit) {
  Result<InputFile> opened = open_input_file(input);
  if (!opened) {
    return std::move(opened).take_error();
  }
  Result<JpegBytes> jpeg = encode_photo(opened.value(), quality, limit);
  if (!jpeg) {
    return std::move(jpeg).take_error();
  }
  Status written = write_file_replacing(output, jpeg.value().data.get(), jpeg.value().size);
  if (!written) {
    return make_error("Failed to write output image: " + written.error());
  }
  return {};
}

}  // namespace tosukaya
