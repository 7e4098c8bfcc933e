// Reads a JPEG file back for tests: its size, chroma sampling, pixels, markers and quantisation tables.
#include "support/jpeg_inspect.hpp"

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "convert/turbojpeg_handles.hpp"

namespace tosukaya::test {
namespace {

// Walks the marker segments before the first scan; APPn and DQT are all that the tests look at.
bool scan_markers(const std::vector<std::uint8_t>& bytes, JpegInfo& info) {
  // The shortest accepted input is four bytes: SOI (FF D8) plus room for one more marker code, so
  // an empty or truncated file fails here before TurboJPEG sees it.
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    ADD_FAILURE() << "no SOI marker";
    return false;
  }
  std::size_t pos = 2;
  // pos always points at the 0xFF of the next marker, and the loop only reads on while the marker
  // code and its two length bytes are all present.
  while (pos + 4 <= bytes.size()) {
    if (bytes[pos] != 0xFF) {
      ADD_FAILURE() << "marker expected at offset " << pos;
      return false;
    }
    const std::uint8_t marker = bytes[pos + 1];
    if (marker == 0xFF) {  // fill byte
      // Repeated 0xFF bytes are skipped one at a time, so FF FF DB is read as a DQT marker.
      ++pos;
      continue;
    }
    // The big-endian length counts its own two bytes but not the marker, so a segment spans 2 +
    // length bytes; for example, bytes 00 43 give 67, a body of 65, and the next marker 69 bytes
    // on.
    const std::size_t length = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
    // A length below 2 would make body_length wrap around, so it is refused together with segments
    // that end past the buffer.
    if (length < 2 || pos + 2 + length > bytes.size()) {
      ADD_FAILURE() << "segment runs past the end at offset " << pos;
      return false;
    }
    const std::uint8_t* body = bytes.data() + pos + 4;
    const std::size_t body_length = length - 2;
    // Only the marker code of an APPn segment is kept; its body is not read.
    if (marker >= 0xE0 && marker <= 0xEF) {
      info.app_markers.push_back(marker);
    } else if (marker == 0xDB) {
      // One DQT segment can hold several tables back to back, each led by a byte whose high nibble
      // gives the precision (0 for 8-bit values); a 65-byte body is one 8-bit table and a 130-byte
      // body is two.
      std::size_t at = 0;
      while (at < body_length) {
        const bool sixteen_bit = (body[at] >> 4) != 0;
        ++at;
        std::array<std::uint16_t, 64> table{};
        for (auto& value : table) {
          if (sixteen_bit) {
            value = static_cast<std::uint16_t>((body[at] << 8) | body[at + 1]);
            at += 2;
          } else {
            value = body[at];
            ++at;
          }
        }
        info.quant_tables.push_back(table);
      }
    } else if (marker == 0xDA) {
      // The walk stops with success at the first SOS, so markers after it, such as those between
      // the scans of a progressive file, are not collected.
      return true;
    }
    // SOFn, DHT and other segments are skipped by their length.
    pos += 2 + length;
  }
  ADD_FAILURE() << "no scan found";
  return false;
}

}  // namespace

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, so both iterators compare equal and the
  // vector is empty.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<JpegInfo> inspect_jpeg(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes = read_file_bytes(path);
  if (bytes.empty()) {
    ADD_FAILURE() << "cannot read " << path << " or it is empty";
    return std::nullopt;
  }
  return inspect_jpeg_bytes(bytes);
}

std::optional<JpegInfo> inspect_jpeg_bytes(const std::vector<std::uint8_t>& bytes) {
  JpegInfo info;
  // A file that fails the marker walk never reaches TurboJPEG, and the partly filled info is
  // dropped.
  if (!scan_markers(bytes, info)) {
    return std::nullopt;
  }
  TurboJpegHandle handle(tjInitDecompress());
  if (!handle) {
    ADD_FAILURE() << "tjInitDecompress failed";
    return std::nullopt;
  }
  // tjDecompressHeader3 requires a colourspace output, but JpegInfo does not keep it.
  int colourspace = 0;
  // TurboJPEG 2 takes a non-const source buffer but does not write to it.
  auto* source = const_cast<unsigned char*>(bytes.data());
  if (tjDecompressHeader3(handle.get(), source, bytes.size(), &info.width, &info.height, &info.subsampling,
                          &colourspace) != 0) {
    ADD_FAILURE() << "tjDecompressHeader3: " << tjGetErrorStr2(handle.get());
    return std::nullopt;
  }
  info.rgb.width = info.width;
  info.rgb.height = info.height;
  // The buffer is sized in size_t to keep the product out of int range; 64x48 gives 9216 bytes.
  info.rgb.pixels.resize(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height) * 3);
  // A pitch of 0 makes TurboJPEG write rows of width * 3 bytes, matching RgbImage's packed rows.
  // TJFLAG_ACCURATEDCT selects the accurate inverse DCT instead of the fast one.
  if (tjDecompress2(handle.get(), source, bytes.size(), info.rgb.pixels.data(), info.width, 0, info.height, TJPF_RGB,
                    TJFLAG_ACCURATEDCT) != 0) {
    ADD_FAILURE() << "tjDecompress2: " << tjGetErrorStr2(handle.get());
    return std::nullopt;
  }
  return info;
}

double mean_abs_difference(const RgbImage& a, const RgbImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty()) {
    // 1e9 is far above the largest possible real mean of 255, so any threshold check on mismatched
    // or empty images fails.
    return 1e9;
  }
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    // Each channel value counts on its own: in a 2x1 image (six values), one value off by 6 gives
    // a mean of 1.0.
    sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
  }
  return sum / static_cast<double>(a.pixels.size());
}

}  // namespace tosukaya::test
