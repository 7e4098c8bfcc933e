// The page-file table over data compiled into the program: a perfect-hash index over
// brotli-compressed entries. Included by the generated table sources and by tests.
#pragma once

#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/page_file_table.hpp"
#include "page_files/page_key_hash.hpp"

namespace tosukaya {

struct EmbeddedPageFile {
  std::string_view key;                // "/" + path below the page root
  std::span<const std::uint8_t> stored;  // brotli stream
  std::size_t plain_size = 0;
};

// Brotli-decompresses `stored` into a buffer that starts at the stored size and grows;
// none for a broken or truncated stream, or one with bytes after its end.
inline std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> plain(stored.empty() ? 1 : stored.size());
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  std::size_t total_out = 0;
  while (true) {
    std::uint8_t* next_out = plain.data() + total_out;
    std::size_t available_out = plain.size() - total_out;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                     &available_out, &next_out, nullptr);
    total_out = static_cast<std::size_t>(next_out - plain.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;
        plain.resize(total_out);
        return plain;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        plain.resize(plain.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends before its last block
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

class EmbeddedPageFileTable final : public PageFileTable {
 public:
  static constexpr std::uint16_t empty_slot = 0xffff;

  // `slots[page_key_hash(key, seed) % slots.size()]` is the index of the only entry that can hold `key`.
  constexpr EmbeddedPageFileTable(std::span<const EmbeddedPageFile> files, std::span<const std::uint16_t> slots,
                                  std::uint64_t seed, std::string_view script_digest)
      : files_(files), slots_(slots), seed_(seed), script_digest_(script_digest) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    const EmbeddedPageFile* file = find(key);
    if (file == nullptr) return std::nullopt;
    return brotli_decompress(file->stored);
  }

  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
    out.reserve(files_.size());
    for (const EmbeddedPageFile& file : files_) out.emplace_back(file.key, file.stored);
    return out;
  }

  // One digest covers every page; there are no per-page ones.
  std::vector<std::string> digests(std::string_view) const override { return {std::string(script_digest_)}; }

  const EmbeddedPageFile* find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    const std::uint16_t index = slots_[page_key_hash(key, seed_) % slots_.size()];
    if (index == empty_slot || index >= files_.size()) return nullptr;
    const EmbeddedPageFile& candidate = files_[index];
    return candidate.key == key ? &candidate : nullptr;
  }

 private:
  std::span<const EmbeddedPageFile> files_;
  std::span<const std::uint16_t> slots_;
  std::uint64_t seed_;
  std::string_view script_digest_;
};

// The page build compiled into the program; defined by the library that
// tosukaya_embed_page_files() generates (the real page, or the page built for end-to-end tests).
const PageFileTable& embedded_page_files();

}  // namespace tosukaya
