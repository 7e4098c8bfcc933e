// The reader of irot, imir, clap and ispe on crafted boxes: what it takes, in what order, and that every
// box it does not fully understand (hostile lengths, counts and indexes included) makes it give up.
#include "convert/heif_transform_props.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "convert/input_file.hpp"
#include "support/temp_dir.hpp"

namespace tosukaya {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes go out most significant first, the big-endian order of box fields.
void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
void put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The 32-bit size counts the 8-byte header as well as the payload. The type is copied as exactly
// four characters, so it must be a four-letter literal.
Bytes box(const char* type, const Bytes& payload) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(8 + payload.size()));
  out.insert(out.end(), type, type + 4);
  append(out, payload);
  return out;
}

// The same box with a 64-bit size field.
Bytes large_box(const char* type, const Bytes& payload) {
  Bytes out;
  // A size field of 1 means the real size follows as 64 bits after the type. Its high word is
  // written as 0 and its low word counts the 16-byte header.
  put32(out, 1);
  out.insert(out.end(), type, type + 4);
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(16 + payload.size()));
  append(out, payload);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) append(out, part);
  return out;
}

Bytes irot(std::uint8_t value) { return box("irot", {value}); }
Bytes imir(std::uint8_t value) { return box("imir", {value}); }
// The first four zero bytes are the full-box version and flags, which come before width and
// height.
Bytes ispe(std::uint32_t width, std::uint32_t height) {
  Bytes payload = {0, 0, 0, 0};
  put32(payload, width);
  put32(payload, height);
  return box("ispe", payload);
}
// Fields are in clap order: width, height, horizontal offset, vertical offset, each as a numerator
// and then a denominator. The signed offsets are stored as their two's-complement bits through the
// cast.
Bytes clap(std::uint32_t w, std::uint32_t wd, std::uint32_t h, std::uint32_t hd, std::int32_t x, std::uint32_t xd,
           std::int32_t y, std::uint32_t yd) {
  Bytes payload;
  for (std::uint32_t value : {w, wd, h, hd, static_cast<std::uint32_t>(x), xd, static_cast<std::uint32_t>(y), yd}) {
    put32(payload, value);
  }
  return box("clap", payload);
}

struct Entry {
  std::uint32_t item;
  std::vector<std::uint16_t> associations;  // index, with 0x8000 (wide) or 0x80 (narrow) for essential
};

// The version sits in the top byte of the first word and the flags in its low 24 bits. Version 0
// writes 16-bit item ids and version 1 writes 32-bit ones. Flag bit 1 makes each association two
// bytes, otherwise one. A narrow entry keeps only the low byte, so 0x82 is essential bit 0x80 with
// index 2. The association count is a single byte.
Bytes ipma_payload(std::uint8_t version, std::uint32_t flags, const std::vector<Entry>& entries) {
  Bytes payload;
  put32(payload, (std::uint32_t{version} << 24) | flags);
  put32(payload, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& entry : entries) {
    if (version < 1) {
      put16(payload, static_cast<std::uint16_t>(entry.item));
    } else {
      put32(payload, entry.item);
    }
    payload.push_back(static_cast<std::uint8_t>(entry.associations.size()));
    for (std::uint16_t index : entry.associations) {
      if ((flags & 1) != 0) {
        put16(payload, index);
      } else {
        payload.push_back(static_cast<std::uint8_t>(index));
      }
    }
  }
  return payload;
}

// A meta payload: full-box header, then an hdlr and an iprp holding the ipco children and the ipma.
Bytes meta_payload(const Bytes& ipco_children, const Bytes& ipma) {
  // The first four zero bytes are meta's own version and flags. The ipma follows ipco inside iprp,
  // and the tests below count byte offsets on this layout.
  return concat({{0, 0, 0, 0}, box("hdlr", Bytes(24, 0)), box("iprp", concat({box("ipco", ipco_children), ipma}))});
}

// Properties 1 to 6: ispe, hvcC, irot 90, imir (left-right), clap, colr.
Bytes sample_properties() {
  // Box sizes are 20, 31, 9, 9, 40 and 12 bytes, so colr is the last 12 bytes of the result.
  return concat({ispe(452, 462), box("hvcC", Bytes(23, 1)), irot(1), imir(1), clap(451, 1, 461, 1, -1, 2, -1, 2),
                 box("colr", Bytes(4, 0))});
}

using Kind = GeometryProperty::Kind;

// Item 2 lists ispe, essential hvcC (0x82), clap, irot, imir and colr. The result keeps
// association order (size, crop, rotation, mirror) and drops the two non-geometry boxes. An
// essential box of a known type does not make the reader give up.
TEST(ReadGeometryProperties, TakesTheItemsPropertiesInAssociationOrder) {
  const Bytes ipma = box("ipma", ipma_payload(0, 0, {{1, {6, 4}}, {2, {1, 0x82, 5, 3, 4, 6}}}));
  const auto read = read_geometry_properties(meta_payload(sample_properties(), ipma), 2);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 4u) << "hvcC and colr have no say in the geometry";
  EXPECT_EQ((*read)[0].kind, Kind::ImageSize);
  EXPECT_EQ((*read)[0].width, 452u);
  EXPECT_EQ((*read)[0].height, 462u);
  EXPECT_EQ((*read)[1].kind, Kind::CleanAperture);
  EXPECT_EQ((*read)[1].aperture.width_num, 451u);
  EXPECT_EQ((*read)[1].aperture.horizontal_offset_num, -1);
  EXPECT_EQ((*read)[1].aperture.vertical_offset_den, 2u);
  EXPECT_EQ((*read)[2].kind, Kind::Rotation);
  EXPECT_EQ((*read)[2].rotation_ccw, 90);
  EXPECT_EQ((*read)[3].kind, Kind::Mirror);
  EXPECT_TRUE((*read)[3].mirror_left_right);

  // Item 1's list is colr then imir, so reading another item from the same meta must not mix in
  // item 2's properties.
  const auto other = read_geometry_properties(meta_payload(sample_properties(), ipma), 1);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->size(), 1u);
  EXPECT_EQ((*other)[0].kind, Kind::Mirror);
}

TEST(ReadGeometryProperties, ReadsRotationAndMirrorBitsAsLibheifDoes) {
  // Only the low two bits of irot and the low bit of imir count.
  const Bytes properties = concat({irot(0xFE), imir(0xFE), irot(0x07)});
  // Item 1 takes irot 0xFE and imir 0xFE. Item 2 takes irot 0x07. Item 3 takes both irots.
  const Bytes ipma = box("ipma", ipma_payload(0, 0, {{1, {1, 2}}, {2, {3}}, {3, {1, 2, 3}}}));
  const auto read = read_geometry_properties(meta_payload(properties, ipma), 1);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  // 0xFE & 3 is 2, which gives 2 × 90 = 180 degrees.
  EXPECT_EQ((*read)[0].rotation_ccw, 180);
  // The low bit of 0xFE is 0, so this mirror is not left-right.
  EXPECT_FALSE((*read)[1].mirror_left_right);
  const auto other = read_geometry_properties(meta_payload(properties, ipma), 2);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->size(), 1u);
  // 0x07 & 3 is 3, which gives 270 degrees.
  EXPECT_EQ((*other)[0].rotation_ccw, 270);
  // The installed libheif refuses an item with two rotations, and so two mirrors or two crops.
  EXPECT_FALSE(read_geometry_properties(meta_payload(properties, ipma), 3));
}

TEST(ReadGeometryProperties, ReadsWideIndexesLongItemIdsAndLargeSizedBoxes) {
  // A 64-bit-sized free box and a uuid come first, so irot is property 3. The reader must step
  // over both to count indexes right.
  Bytes properties = concat({large_box("free", Bytes(40, 0)), box("uuid", Bytes(16, 7)), irot(3)});
  // Version 1 allows the item id 0x10002, and flag 1 allows the wide index 0x8003, which is
  // essential bit 0x8000 with index 3. Index 1 is the free box, which adds nothing.
  const Bytes ipma = box("ipma", ipma_payload(1, 1, {{0x10002, {0x8003, 0x0001}}}));
  const auto read = read_geometry_properties(meta_payload(properties, ipma), 0x10002);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].rotation_ccw, 270);
  // With 32-bit ids, 0x10002 must not be cut down to 2 and match.
  EXPECT_FALSE(read_geometry_properties(meta_payload(properties, ipma), 2)) << "item 2 has no entry";
}

TEST(ReadGeometryProperties, TakesTheFirstEntryOfAnItemNamedTwice) {
  // Item 1 appears twice. Only its first entry (irot) counts, and the second entry's imir is
  // ignored.
  const Bytes ipma = box("ipma", ipma_payload(0, 0, {{1, {3}}, {1, {4}}}));
  const auto read = read_geometry_properties(meta_payload(sample_properties(), ipma), 1);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].kind, Kind::Rotation);
}

// Each broken input differs from a good one in a single place, so each failure points at one
// check.
TEST(ReadGeometryProperties, GivesUpOnAnythingNotUnderstood) {
  const Bytes good_ipma = box("ipma", ipma_payload(0, 0, {{1, {1, 3, 5}}}));
  const Bytes hdlr = box("hdlr", Bytes(24, 0));
  Bytes count_too_large = ipma_payload(0, 0, {{1, {1}}});
  // Byte 7 is the low byte of the entry count after the 4-byte version and flags, so the ipma
  // claims 9 entries and holds one.
  count_too_large[7] = 9;
  Bytes huge_count = ipma_payload(0, 0, {{1, {1}}});
  // Bytes 4 to 7 hold the entry count, here 2^32 - 1 against a single entry.
  for (int i = 4; i < 8; ++i) huge_count[static_cast<std::size_t>(i)] = 0xFF;
  Bytes associations_past_end = ipma_payload(0, 0, {{1, {1}}});
  // With version 0 and no flags, bytes 8 and 9 are the item id, byte 10 is the association count
  // and byte 11 the one index.
  associations_past_end.back() = 1;
  associations_past_end[10] = 200;  // claims 200 associations
  Bytes trailing = ipma_payload(0, 0, {{1, {1}}});
  trailing.push_back(0);
  Bytes child_past_end = sample_properties();  // its last child, colr, claims one byte more than ipco holds
  // Byte 3 of colr is the low byte of its 32-bit size. Adding one makes it claim 13 bytes when
  // only 12 remain in ipco.
  child_past_end[child_past_end.size() - 12 + 3] = static_cast<std::uint8_t>(child_past_end[child_past_end.size() - 12 + 3] + 1);
  Bytes large_past_end = large_box("free", Bytes(8, 0));
  // Bytes 8 to 15 hold the 64-bit size. Byte 11 is the lowest byte of its high word, so this adds
  // 255 × 2^32 to the size.
  large_past_end[11] = 0xFF;
  Bytes large_huge = large_box("free", Bytes(8, 0));
  // Byte 8 is the top byte, which puts the size near 2^64, far beyond any offset plus length.
  large_huge[8] = 0xFF;  // 2^64 - something
  Bytes below_header = box("free", {});
  // A size of 4 is smaller than the 8-byte header it sits in.
  below_header[3] = 4;
  Bytes runs_to_end = box("free", Bytes(4, 0));
  // A size of 0 means the box runs to the end of its container, and the reader refuses that inside
  // meta.
  runs_to_end[3] = 0;

  struct Case {
    const char* what;
    Bytes meta;
  };
  // "A 64-bit size past the end" puts the bad box after a complete iprp, so it is the box walk
  // over meta's children that must fail.
  const std::vector<Case> cases = {
      {"an ipma count larger than its entries", meta_payload(sample_properties(), box("ipma", count_too_large))},
      {"an ipma count of 2^32 - 1", meta_payload(sample_properties(), box("ipma", huge_count))},
      {"associations past the end of the ipma", meta_payload(sample_properties(), box("ipma", associations_past_end))},
      {"bytes after the ipma entries", meta_payload(sample_properties(), box("ipma", trailing))},
      {"an index past the properties", meta_payload(sample_properties(), box("ipma", ipma_payload(0, 0, {{1, {7}}})))},
      {"a wide index past the properties",
       meta_payload(sample_properties(), box("ipma", ipma_payload(0, 1, {{1, {0x7FFF}}})))},
      {"two ipma boxes", meta_payload(sample_properties(), concat({good_ipma, good_ipma}))},
      {"no ipma", meta_payload(sample_properties(), {})},
      {"an irot of two bytes", meta_payload(box("irot", {1, 0}), box("ipma", ipma_payload(0, 0, {{1, {1}}})))},
      {"an empty imir", meta_payload(box("imir", {}), box("ipma", ipma_payload(0, 0, {{1, {1}}})))},
      {"a short clap", meta_payload(box("clap", Bytes(31, 1)), box("ipma", ipma_payload(0, 0, {{1, {1}}})))},
      {"an essential property of unknown type",
       meta_payload(box("xrot", {1}), box("ipma", ipma_payload(0, 0, {{1, {0x81}}})))},
      {"a child box past the end of ipco", meta_payload(child_past_end, good_ipma)},
      {"a 64-bit size past the end", concat({{0, 0, 0, 0}, box("iprp", concat({box("ipco", sample_properties()), good_ipma})), large_past_end})},
      {"a 64-bit size near 2^64", concat({{0, 0, 0, 0}, large_huge})},
      {"a size below the header's own", concat({{0, 0, 0, 0}, below_header})},
      {"a box running to the end of the file inside meta", concat({{0, 0, 0, 0}, runs_to_end})},
      {"a few stray bytes after the last box", concat({meta_payload(sample_properties(), good_ipma), {0, 0, 0}})},
      {"no iprp", concat({{0, 0, 0, 0}, hdlr})},
      {"not even the full-box header", {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(read_geometry_properties(c.meta, 1)) << c.what;
  }
  // This is the good form the broken cases start from. It must read, or their failures would prove
  // nothing.
  EXPECT_TRUE(read_geometry_properties(meta_payload(sample_properties(), good_ipma), 1)) << "the cases' base reads";
  // The same xrot that fails when marked essential (0x81) reads when given as plain index 1, and
  // it adds no entries.
  EXPECT_TRUE(read_geometry_properties(meta_payload(box("xrot", {1}), box("ipma", ipma_payload(0, 0, {{1, {1}}}))), 1))
      << "an unknown property not marked essential is left to libheif to ignore";
}

class ReadMetaBox : public testing::Test {
 protected:
  std::filesystem::path write(const Bytes& bytes) {
    // `count_` gives each write a fresh name, so one test can write several files.
    const auto path = dir_.path() / ("file" + std::to_string(count_++) + ".heic");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The meta box of the file at `path`, opened as the batch opens its inputs.
  static std::optional<std::vector<std::uint8_t>> read_meta_box_of(const std::filesystem::path& path) {
    // The file is opened as the batch opens its inputs, and the descriptor stays owned by `input`
    // while read_meta_box uses it.
    const Result<InputFile> input = open_input_file(path);
    if (!input) return std::nullopt;
    return read_meta_box(input.value().fd.get());
  }
  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(ReadMetaBox, FindsTheOneTopLevelMetaBox) {
  const Bytes meta = meta_payload(sample_properties(), box("ipma", ipma_payload(0, 0, {{1, {3}}})));
  const Bytes ftyp = box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
  const Bytes mdat_to_end = [] {
    Bytes out = box("mdat", Bytes(100, 9));
    // The box is 108 bytes long, so zeroing byte 3 makes its whole size 0, meaning it runs to the
    // end of the file.
    out[3] = 0;  // size 0: runs to the end of the file
    return out;
  }();
  Bytes cut_mdat = concat({ftyp, box("meta", meta), box("mdat", Bytes(50, 1))});
  // The cut falls 20 bytes into mdat's 50-byte payload, which leaves the meta before it whole.
  cut_mdat.resize(cut_mdat.size() - 20);
  struct Case {
    const char* what;
    Bytes file;
  };
  // The reader must step over a 64-bit-sized mdat, and over mdats that run to or past the end,
  // when they come after meta.
  for (const Case& c : std::vector<Case>{
           {"after ftyp", concat({ftyp, box("meta", meta), box("mdat", Bytes(50, 1))})},
           {"after a large mdat", concat({ftyp, large_box("mdat", Bytes(5000, 2)), box("meta", meta)})},
           {"before an mdat that runs to the end", concat({ftyp, box("meta", meta), mdat_to_end})},
           {"before an mdat cut short", cut_mdat},
       }) {
    const auto read = read_meta_box_of(write(c.file));
    ASSERT_TRUE(read) << c.what;
    // The result is meta's payload without its 8-byte header, the same bytes
    // read_geometry_properties takes.
    EXPECT_EQ(*read, meta) << c.what;
  }
}

TEST_F(ReadMetaBox, GivesUpOnDoubtfulFiles) {
  const Bytes meta = box("meta", meta_payload(sample_properties(), box("ipma", ipma_payload(0, 0, {{1, {3}}}))));
  const Bytes ftyp = box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0});
  Bytes cut_meta = concat({ftyp, meta});
  // The cut takes the last 3 bytes of meta's ipma.
  cut_meta.resize(cut_meta.size() - 3);
  Bytes meta_to_end = concat({ftyp, meta});
  // The meta box is 201 bytes, so zeroing the low byte of its size makes the size 0, meaning it
  // runs to the end of the file.
  meta_to_end[ftyp.size() + 3] = 0;
  Bytes past_mdat = concat({ftyp, box("mdat", Bytes(10, 0)), meta});
  // Byte ftyp.size() is the top byte of mdat's size, which makes the size 0x7F000012.
  past_mdat[ftyp.size()] = 0x7F;  // the mdat claims ~2 GB: the meta after it is past the end
  Bytes huge_meta = concat({ftyp, large_box("meta", Bytes(16, 0))});
  // Byte 8 of a large box is the top byte of its 64-bit size.
  huge_meta[ftyp.size() + 8] = 0x01;  // 2^56 bytes
  struct Case {
    const char* what;
    Bytes file;
  };
  for (const Case& c : std::vector<Case>{
           {"two meta boxes", concat({ftyp, meta, meta})},
           {"a meta box cut short", cut_meta},
           {"a meta box that runs to the end", meta_to_end},
           {"a meta box past a box that runs past the end", past_mdat},
           {"a meta box of 2^56 bytes", huge_meta},
           {"no meta box", ftyp},
           {"an empty file", {}},
       }) {
    // Every case, including a file with no boxes at all, must give no meta rather than an empty
    // one.
    EXPECT_FALSE(read_meta_box_of(write(c.file))) << c.what;
  }
}

TEST_F(ReadMetaBox, OpensOnlyPlainFilesAndNoSymbolicLinks) {
  const Bytes meta = meta_payload(sample_properties(), box("ipma", ipma_payload(0, 0, {{1, {3}}})));
  const auto file = write(box("meta", meta));
  ASSERT_TRUE(read_meta_box_of(file));
  const auto link = dir_.path() / "link.heic";
  // The link's target is the file just read, so only the link itself can be the reason for
  // refusing.
  std::filesystem::create_symlink(file, link);
  EXPECT_FALSE(read_meta_box_of(link));
  EXPECT_FALSE(read_meta_box_of(dir_.path()));
  const auto fifo = dir_.path() / "fifo.heic";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing ever opens the fifo for writing, so a blocking open or read of it would hang the test.
  EXPECT_FALSE(read_meta_box_of(fifo)) << "and does not block on it";
  EXPECT_FALSE(read_meta_box_of(dir_.path() / "missing.heic"));

  // The reader judges the descriptor itself too: it reads only a plain file, whoever opened it.
  for (const auto& path : {dir_.path(), fifo}) {
    // O_NONBLOCK lets the test open the fifo with no writer. The reader gets descriptors it did
    // not open, so it must refuse them by what they refer to.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    EXPECT_FALSE(read_meta_box(fd)) << path;
    ::close(fd);
  }
}

}  // namespace
}  // namespace tosukaya
