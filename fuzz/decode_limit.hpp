// The decoded size the conversion's fuzz targets accept.
#pragma once

#include "convert/single_file_steps.hpp"

namespace tosukaya::fuzz {

// A file of a few hundred bytes may declare a grid of 30,000 pixels a side, which libheif's own limit
// lets through and decodes at full size: minutes and gigabytes under the fuzz build's sanitizers, so
// that a run failed or passed by whether a mutation happened to grow a grid. Larger images end in
// libheif's security-limit error, one of the conversion's own error texts; everything up to this size,
// far beyond every kept input, is still decoded, converted and compared for real.
inline constexpr DecodeLimit kDecodeLimit{1024};

}  // namespace tosukaya::fuzz
