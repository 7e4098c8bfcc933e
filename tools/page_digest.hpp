// SHA-256 and Base64 for the page's script digest in content-security-policy source form (GLib underneath).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tosukaya::tools {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

// Standard alphabet with "=" padding.
std::string base64(std::span<const std::uint8_t> data);

// "'sha256-" + Base64 of the SHA-256 + "'": 53 characters.
std::string csp_sha256_source(std::span<const std::uint8_t> data);

}  // namespace tosukaya::tools
