// Reads the geometric transformations (irot, imir, clap) of one item from a HEIF file's property boxes,
// exactly as libheif 1.15 finds them, or reports that the boxes are not understood.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tosukaya {

// A clean aperture as stored: four unsigned and two signed fractions, numerators and denominators.
struct CleanApertureBox {
  std::uint32_t width_num = 0;
  std::uint32_t width_den = 0;
  std::uint32_t height_num = 0;
  std::uint32_t height_den = 0;
  std::int32_t horizontal_offset_num = 0;
  std::uint32_t horizontal_offset_den = 0;
  std::int32_t vertical_offset_num = 0;
  std::uint32_t vertical_offset_den = 0;
};

// One property of the item that bears on its geometry, in the order of the item's associations.
struct GeometryProperty {
  enum class Kind { Rotation, Mirror, CleanAperture, ImageSize };
  Kind kind = Kind::ImageSize;
  int rotation_ccw = 0;           // Rotation: 0, 90, 180 or 270 degrees anticlockwise
  bool mirror_left_right = false;  // Mirror: libheif's "horizontal" (x reversed); else top to bottom
  CleanApertureBox aperture;       // CleanAperture
  std::uint32_t width = 0;         // ImageSize (ispe)
  std::uint32_t height = 0;
};

// Limits that keep a hostile file's boxes from costing time or memory; above them the reader gives up.
inline constexpr std::uint64_t kMaxMetaBoxBytes = 64ULL << 20;
inline constexpr int kMaxTopLevelBoxes = 4096;

// The payload (after the box header) of the file's one top-level 'meta' box, read from an open file
// descriptor with pread. Nothing when there is none, more than one, or any header is malformed or
// reaches past the end of the file before the meta box is found.
std::optional<std::vector<std::uint8_t>> read_meta_box(int fd);

// The geometry properties associated with `item_id`, given the payload of the meta box. Nothing when
// anything is not understood: a malformed or truncated box, more than one ipma box, an association
// to a property that does not exist, a transformation box of unexpected length, a property of an
// unknown type marked essential, or more than one rotation, mirror or crop (which the installed libheif
// refuses to decode).
std::optional<std::vector<GeometryProperty>> read_geometry_properties(std::span<const std::uint8_t> meta_payload,
                                                                      std::uint32_t item_id);

}  // namespace tosukaya
