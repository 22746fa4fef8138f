// The CRC-32 of gzip and zlib, computed by ISA-L.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ketra {

// The CRC-32 of `size` bytes at `data`: the value zlib's crc32(0, data, size) gives.
std::uint32_t crc32_of(const char* data, std::size_t size);

}  // namespace ketra
