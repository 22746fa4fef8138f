// The CRC-32 on ISA-L.
#include "codec/crc32_isal.h"

#include <isa-l/crc.h>

namespace ketra {

std::uint32_t crc32_of(const char* data, std::size_t size) {
  // ISA-L's reflected CRC takes and gives the value that zlib's crc32 does: the inversions
  // before and after are its own.
  return crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(data), size);
}

}  // namespace ketra
