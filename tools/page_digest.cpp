// SHA-256 and Base64 of the page's scripts, computed with GLib's checksum and Base64 functions.
#include "page_digest.hpp"

#include <glib.h>

#include <memory>

namespace tosukaya::tools {
namespace {

struct ChecksumFree {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

}  // namespace

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  const std::unique_ptr<GChecksum, ChecksumFree> checksum(g_checksum_new(G_CHECKSUM_SHA256));
  // GLib takes a signed length; feed large inputs in pieces that always fit.
  constexpr std::size_t piece = std::size_t{1} << 30;
  for (std::size_t offset = 0; offset < data.size(); offset += piece) {
    const std::size_t size = data.size() - offset < piece ? data.size() - offset : piece;
    g_checksum_update(checksum.get(), data.data() + offset, static_cast<gssize>(size));
  }
  std::array<std::uint8_t, 32> digest{};
  gsize digest_size = digest.size();
  g_checksum_get_digest(checksum.get(), digest.data(), &digest_size);
  return digest;
}

std::string base64(std::span<const std::uint8_t> data) {
  const std::unique_ptr<gchar, GFree> text(g_base64_encode(data.data(), data.size()));
  return text ? std::string(text.get()) : std::string();
}

std::string csp_sha256_source(std::span<const std::uint8_t> data) {
  const auto digest = sha256(data);
  return "'sha256-" + base64(digest) + "'";
}

}  // namespace tosukaya::tools
