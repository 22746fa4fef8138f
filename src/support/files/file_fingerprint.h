// The fingerprint that tells an archive by its content, and the modification stamp that orders
// an archive whose name carries no date; both read without reading the file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/text/text.h"

namespace ketra {

// How much of an archive its fingerprint takes: the CRC of its first bytes, and its last bytes
// (the gzip trailer: the CRC and the length of the data).
inline constexpr std::size_t kFingerprintHeadSize = 4096;
inline constexpr std::size_t kFingerprintTailSize = 8;

// The fingerprint of the regular file `name` (spelt as the interpreter reads a path: "\" or "/"
// between directories): its size in decimal digits, a blank, the CRC-32 of its first 4,096 bytes
// (all of them when shorter) as eight lower-case hex digits, a blank, and its last eight bytes
// (fewer when shorter) as lower-case hex digits, two per byte, in file order. Nothing when it
// cannot be read, is gone, or is no regular file; a symbolic link under the name is not followed.
std::optional<Text> file_fingerprint(std::string_view name);

// The fields of a fingerprint of is_fingerprint's form: the size, the CRC-32 of the head in hex,
// the last bytes in hex; the views point into the fingerprint.
struct FingerprintFields {
  std::int64_t size = 0;
  std::string_view head_crc;
  std::string_view tail;
};
FingerprintFields fingerprint_fields(std::string_view fingerprint);

// The CRC-32 of the first `count` bytes (at most kFingerprintHeadSize) of the regular file `name`,
// as eight lower-case hex digits like a fingerprint's; nothing when the file is shorter or cannot
// be read, or is no regular file. A symbolic link under the name is not followed.
std::optional<Text> file_head_crc(std::string_view name, std::size_t count);

// Whether `text` has the form file_fingerprint gives: the size without leading zeros, eight
// lower-case hex digits, and twice min(size, 8) lower-case hex digits, separated by blanks.
bool is_fingerprint(std::string_view text);

// The modification time of the file `name` in local time as YYYYMMDDhhmmss (14 characters);
// empty when it cannot be had.
Text modification_stamp(std::string_view name);

}  // namespace ketra
