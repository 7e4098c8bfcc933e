// Reads the geometric transformations (irot, imir, clap) of one item from a HEIF file's property boxes,
// exactly as libheif 1.15 finds them, or reports that the boxes are not understood.
#include "convert/heif_transform_props.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace tosukaya {
namespace {

constexpr std::uint32_t fourcc(const char (&text)[5]) {
  return (std::uint32_t{static_cast<unsigned char>(text[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(text[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(text[2])} << 8) | std::uint32_t{static_cast<unsigned char>(text[3])};
}

std::uint32_t read_u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}
std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// A box's type and how its bytes split, taken from the header at the start of a region; the sizes are
// checked against what the region holds, not trusted.
struct BoxHeader {
  std::uint32_t type = 0;
  std::uint64_t header_bytes = 0;
  std::uint64_t total_bytes = 0;  // 0: the box runs to the end of the file
};

// Parses a header from `bytes` (up to 32 of them), where `available` bytes remain in the enclosing region.
std::optional<BoxHeader> parse_header(std::span<const std::uint8_t> bytes, std::uint64_t available) {
  if (bytes.size() < 8 || available < 8) {
    return std::nullopt;
  }
  BoxHeader header;
  const std::uint32_t size32 = read_u32(bytes.data());
  header.type = read_u32(bytes.data() + 4);
  header.header_bytes = 8;
  std::uint64_t size = size32;
  if (size32 == 1) {
    if (bytes.size() < 16 || available < 16) {
      return std::nullopt;
    }
    size = (std::uint64_t{read_u32(bytes.data() + 8)} << 32) | read_u32(bytes.data() + 12);
    header.header_bytes = 16;
  }
  if (header.type == fourcc("uuid")) {
    header.header_bytes += 16;
  }
  if (size32 == 0) {
    header.total_bytes = 0;
    return header;
  }
  if (size < header.header_bytes || size > available) {
    return std::nullopt;
  }
  header.total_bytes = size;
  return header;
}

// The child boxes of a payload, each as its type and its own payload. Nothing when the payload does not
// split exactly into whole boxes, or when it holds more children than libheif accepts.
struct Child {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> payload;
};

std::optional<std::vector<Child>> split_children(std::span<const std::uint8_t> payload) {
  constexpr std::size_t kMaxChildren = 20000;  // libheif refuses a box with more
  std::vector<Child> children;
  std::size_t offset = 0;
  while (offset < payload.size()) {
    const std::span<const std::uint8_t> rest = payload.subspan(offset);
    const std::optional<BoxHeader> header = parse_header(rest.first(std::min<std::size_t>(rest.size(), 32)), rest.size());
    if (!header || header->total_bytes == 0 || header->header_bytes > rest.size() || children.size() >= kMaxChildren) {
      return std::nullopt;
    }
    children.push_back(Child{header->type, rest.subspan(header->header_bytes, header->total_bytes - header->header_bytes)});
    offset += header->total_bytes;
  }
  return children;
}

const Child* first_of_type(const std::vector<Child>& children, std::uint32_t type) {
  for (const Child& child : children) {
    if (child.type == type) return &child;
  }
  return nullptr;
}

// One association of the item: the 1-based property index (0: none) and the essential flag.
struct Association {
  std::uint32_t index = 0;
  bool essential = false;
};

// The associations of the first ipma entry for `item_id`, as libheif takes them. Nothing when the box
// does not hold exactly the entries it declares, or when no entry names the item.
std::optional<std::vector<Association>> item_associations(std::span<const std::uint8_t> ipma, std::uint32_t item_id) {
  if (ipma.size() < 8) {
    return std::nullopt;
  }
  const std::uint8_t version = ipma[0];
  const std::uint32_t flags = read_u32(ipma.data()) & 0x00FFFFFFU;
  const std::uint32_t entry_count = read_u32(ipma.data() + 4);
  const std::size_t id_bytes = version < 1 ? 2 : 4;
  const std::size_t index_bytes = (flags & 1U) != 0 ? 2 : 1;
  // libheif reads the count as a signed number; a count no payload could hold is not understood.
  if (entry_count > (ipma.size() - 8) / (id_bytes + 1)) {
    return std::nullopt;
  }
  std::size_t offset = 8;
  std::optional<std::vector<Association>> found;
  for (std::uint32_t entry = 0; entry < entry_count; ++entry) {
    if (ipma.size() - offset < id_bytes + 1) {
      return std::nullopt;
    }
    const std::uint32_t id = id_bytes == 2 ? read_u16(ipma.data() + offset) : read_u32(ipma.data() + offset);
    offset += id_bytes;
    const std::size_t count = ipma[offset];
    offset += 1;
    if ((ipma.size() - offset) / index_bytes < count) {
      return std::nullopt;
    }
    std::vector<Association> associations;
    associations.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      Association association;
      if (index_bytes == 2) {
        const std::uint16_t value = read_u16(ipma.data() + offset);
        association.essential = (value & 0x8000U) != 0;
        association.index = value & 0x7FFFU;
      } else {
        association.essential = (ipma[offset] & 0x80U) != 0;
        association.index = ipma[offset] & 0x7FU;
      }
      offset += index_bytes;
      associations.push_back(association);
    }
    if (id == item_id && !found) {
      found = std::move(associations);
    }
  }
  if (offset != ipma.size()) {
    return std::nullopt;  // bytes after the declared entries
  }
  return found;
}

// Property types that libheif 1.15 reads or skips and that have no say in the geometry of the decode.
bool is_known_other_property(std::uint32_t type) {
  constexpr std::array kKnown = {fourcc("hvcC"), fourcc("av1C"), fourcc("colr"), fourcc("pixi"), fourcc("auxC"),
                                 fourcc("clli"), fourcc("mdcv"), fourcc("pasp"), fourcc("rloc"), fourcc("lsel"),
                                 fourcc("a1op"), fourcc("a1lx"), fourcc("free"), fourcc("skip")};
  for (std::uint32_t known : kKnown) {
    if (type == known) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_meta_box(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    return std::nullopt;
  }
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> meta_offset;
  BoxHeader meta_header;
  // libheif reads top-level boxes until one is malformed or cut short, and takes the last meta box; a
  // file with more than one is not worth the doubt.
  for (int boxes = 0; offset < file_size; ++boxes) {
    if (boxes >= kMaxTopLevelBoxes) {
      return std::nullopt;
    }
    std::array<std::uint8_t, 32> bytes{};
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (got < 0) {
      return std::nullopt;
    }
    const std::optional<BoxHeader> header =
        parse_header(std::span(bytes.data(), static_cast<std::size_t>(got)), file_size - offset);
    if (!header) {
      break;
    }
    if (header->type == fourcc("meta")) {
      if (meta_offset || header->total_bytes == 0) {
        return std::nullopt;
      }
      meta_offset = offset;
      meta_header = *header;
    }
    if (header->total_bytes == 0) {
      break;  // runs to the end of the file: the last box
    }
    offset += header->total_bytes;
  }
  if (!meta_offset || meta_header.total_bytes > kMaxMetaBoxBytes) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> payload(meta_header.total_bytes - meta_header.header_bytes);
  std::size_t done = 0;
  while (done < payload.size()) {
    const ssize_t got = ::pread(fd, payload.data() + done, payload.size() - done,
                                static_cast<off_t>(*meta_offset + meta_header.header_bytes + done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return std::nullopt;  // the file shrank under us
    }
    done += static_cast<std::size_t>(got);
  }
  return payload;
}

std::optional<std::vector<GeometryProperty>> read_geometry_properties(std::span<const std::uint8_t> meta_payload,
                                                                      std::uint32_t item_id) {
  if (meta_payload.size() < 4) {
    return std::nullopt;
  }
  const std::optional<std::vector<Child>> meta_children = split_children(meta_payload.subspan(4));
  if (!meta_children) return std::nullopt;
  const Child* iprp = first_of_type(*meta_children, fourcc("iprp"));
  if (iprp == nullptr) return std::nullopt;
  const std::optional<std::vector<Child>> iprp_children = split_children(iprp->payload);
  if (!iprp_children) return std::nullopt;
  const Child* ipco = first_of_type(*iprp_children, fourcc("ipco"));
  const Child* ipma = nullptr;
  for (const Child& child : *iprp_children) {
    if (child.type == fourcc("ipma")) {
      if (ipma != nullptr) return std::nullopt;  // libheif merges several; not worth the doubt
      ipma = &child;
    }
  }
  if (ipco == nullptr || ipma == nullptr) return std::nullopt;
  const std::optional<std::vector<Child>> properties = split_children(ipco->payload);
  if (!properties) return std::nullopt;
  const std::optional<std::vector<Association>> associations = item_associations(ipma->payload, item_id);
  if (!associations) return std::nullopt;

  std::vector<GeometryProperty> geometry;
  for (const Association& association : *associations) {
    if (association.index == 0) {
      continue;  // libheif skips index 0
    }
    if (association.index > properties->size()) {
      return std::nullopt;
    }
    const Child& property = (*properties)[association.index - 1];
    const std::span<const std::uint8_t> data = property.payload;
    GeometryProperty out;
    if (property.type == fourcc("irot")) {
      if (data.size() != 1) return std::nullopt;
      out.kind = GeometryProperty::Kind::Rotation;
      out.rotation_ccw = (data[0] & 0x03) * 90;
    } else if (property.type == fourcc("imir")) {
      if (data.size() != 1) return std::nullopt;
      out.kind = GeometryProperty::Kind::Mirror;
      out.mirror_left_right = (data[0] & 0x01) != 0;
    } else if (property.type == fourcc("clap")) {
      if (data.size() != 32) return std::nullopt;
      out.kind = GeometryProperty::Kind::CleanAperture;
      CleanApertureBox& box = out.aperture;
      box.width_num = read_u32(data.data());
      box.width_den = read_u32(data.data() + 4);
      box.height_num = read_u32(data.data() + 8);
      box.height_den = read_u32(data.data() + 12);
      box.horizontal_offset_num = static_cast<std::int32_t>(read_u32(data.data() + 16));
      box.horizontal_offset_den = read_u32(data.data() + 20);
      box.vertical_offset_num = static_cast<std::int32_t>(read_u32(data.data() + 24));
      box.vertical_offset_den = read_u32(data.data() + 28);
    } else if (property.type == fourcc("ispe")) {
      if (data.size() != 12) return std::nullopt;
      out.kind = GeometryProperty::Kind::ImageSize;
      out.width = read_u32(data.data() + 4);
      out.height = read_u32(data.data() + 8);
    } else if (association.essential && !is_known_other_property(property.type)) {
      return std::nullopt;  // an essential property that might change what the image shows
    } else {
      continue;
    }
    // The installed libheif fails an item with two of one kind; its decode gives that error.
    if (out.kind != GeometryProperty::Kind::ImageSize &&
        std::any_of(geometry.begin(), geometry.end(), [&out](const GeometryProperty& seen) { return seen.kind == out.kind; })) {
      return std::nullopt;
    }
    geometry.push_back(out);
  }
  return geometry;
}

}  // namespace tosukaya
