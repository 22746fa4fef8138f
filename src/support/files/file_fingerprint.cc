// Fingerprints and modification stamps of files.
#include "support/files/file_fingerprint.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "codec/crc32_isal.h"
#include "platform/dos_path_posix.h"
#include "platform/file_sample_posix.h"

namespace ketra {
namespace {

// Describes a file by its size, a checksum of its head and its raw tail, so that a large file
// costs one small read. file_fingerprint writes these as one text, is_fingerprint tests a text for
// that form, and fingerprint_fields cuts it by fixed offsets without testing, so it must be given
// only text of that form. file_head_crc gives the checksum of a chosen prefix in the same
// spelling, and modification_stamp turns a file's time into a key. Failures come back as an empty
// result.
constexpr char kHexDigits[] = "0123456789abcdef";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool all_hex(std::string_view text) {
  for (const char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

// The CRC-32 of `bytes` as eight lower-case hex digits.
void append_crc(std::string_view bytes, Text& text) {
  char digits[16];
  // The zero padding keeps the width at eight, on which the offsets in fingerprint_fields rest.
  std::snprintf(digits, sizeof digits, "%08x",
                static_cast<unsigned>(crc32_of(bytes.data(), bytes.size())));
  text.append(digits, 8);
}

}  // namespace

std::optional<Text> file_fingerprint(std::string_view name) {
  const std::optional<std::string> path = dos_path_to_posix(name);
  if (!path) return std::nullopt;
  std::int64_t size = 0;
  std::string head;
  std::string tail;
  if (!system_read_head_and_tail(*path, kFingerprintHeadSize, kFingerprintTailSize, size, head,
                                 tail)) {
    return std::nullopt;
  }
  char digits[32];
  // An int64 takes at most 20 characters, so to_chars cannot run out of room; it writes no NUL,
  // hence the length from its end pointer.
  Text fingerprint(digits, static_cast<std::size_t>(
                               std::to_chars(digits, digits + sizeof digits, size).ptr - digits));
  fingerprint.push_back(' ');
  append_crc(head, fingerprint);
  fingerprint.push_back(' ');
  for (const char byte : tail) {
    // A plain char may be negative and would index outside the table; as unsigned, 0x9C gives 9
    // and 12, hence "9c".
    const auto value = static_cast<unsigned char>(byte);
    fingerprint.push_back(kHexDigits[value >> 4]);
    fingerprint.push_back(kHexDigits[value & 0xf]);
  }
  return fingerprint;
}

FingerprintFields fingerprint_fields(std::string_view fingerprint) {
  FingerprintFields fields;
  const std::size_t first_blank = fingerprint.find(' ');
  std::from_chars(fingerprint.data(), fingerprint.data() + first_blank, fields.size);
  fields.head_crc = fingerprint.substr(first_blank + 1, 8);
  // Skips a blank, eight digits and a blank: in "5 0a1b2c3d 0102030405" the blank is at 1, the
  // checksum at 2 and the tail at 11.
  fields.tail = fingerprint.substr(first_blank + 10);
  return fields;
}

std::optional<Text> file_head_crc(std::string_view name, std::size_t count) {
  const std::optional<std::string> path = dos_path_to_posix(name);
  if (!path || count > kFingerprintHeadSize) return std::nullopt;
  std::int64_t size = 0;
  std::string head;
  std::string tail;
  // A shorter file yields a shorter head, whose checksum would cover fewer bytes than asked.
  if (!system_read_head_and_tail(*path, count, 0, size, head, tail) || head.size() != count) {
    return std::nullopt;
  }
  Text crc;
  append_crc(head, crc);
  return crc;
}

bool is_fingerprint(std::string_view text) {
  const std::size_t first_blank = text.find(' ');
  if (first_blank == std::string_view::npos || first_blank == 0) return false;
  const std::string_view size_digits = text.substr(0, first_blank);
  if (size_digits.size() > 1 && size_digits.front() == '0') return false;
  // from_chars alone would accept a minus sign.
  for (const char c : size_digits) {
    if (c < '0' || c > '9') return false;
  }
  std::int64_t size = 0;
  const auto [end, error] =
      std::from_chars(size_digits.data(), size_digits.data() + size_digits.size(), size);
  // Digits too many for an int64 end here.
  if (error != std::errc() || end != size_digits.data() + size_digits.size()) return false;
  const std::string_view rest = text.substr(first_blank + 1);
  // Size 3 calls for 6 digits, size 5000 for 16; taking the minimum first keeps the doubling from
  // overflowing.
  const std::size_t tail_digits = 2 * static_cast<std::size_t>(std::min<std::int64_t>(size, 8));
  // The length is tested first, so that rest[8] and both substr calls stay in range.
  return rest.size() == 9 + tail_digits && rest[8] == ' ' && all_hex(rest.substr(0, 8)) &&
         all_hex(rest.substr(9));
}

Text modification_stamp(std::string_view name) {
  const std::optional<std::string> path = dos_path_to_posix(name);
  std::int64_t seconds = 0;
  if (!path || !system_modification_time(*path, seconds)) return Text();
  const auto time = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&time, &local) == nullptr) return Text();
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0: 124 and 2 give "202403". Fixed widths make text
  // order follow local time.
  const int length = std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d",
                                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                   local.tm_hour, local.tm_min, local.tm_sec);
  // A year beyond four digits would make a longer key that sorts wrongly; it is no stamp here.
  if (length != 14) return Text();
  return Text(stamp, 14);
}

}  // namespace ketra
