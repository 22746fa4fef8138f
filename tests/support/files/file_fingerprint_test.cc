// Fingerprints of files, checked against zlib's CRC-32 and a hex spelling of the last bytes made
// here; their form; and the modification stamp in local time.
#include "support/files/file_fingerprint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "archive_util.h"
#include "codec/crc32_isal.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

// The second cast narrows the length to zlib's 32-bit uInt, which holds the sizes used here,
// 200000 at most.
std::uint32_t zlib_crc(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The same size and seed give the same bytes on every run, so a failing size can be repeated. Any
// byte value may occur, NUL included, so the text must be passed on with its length.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

TEST(Crc32, GivesZlibsValue) {
  for (const std::size_t size : {0, 1, 7, 8, 63, 64, 4095, 4096, 100000}) {
    const std::string bytes = random_bytes(size, static_cast<unsigned>(size));
    EXPECT_EQ(crc32_of(bytes.data(), bytes.size()), zlib_crc(bytes)) << size;
  }
  // The well-known check value of CRC-32 for these nine digits ties the result to the standard as
  // well as to zlib.
  EXPECT_EQ(crc32_of("123456789", 9), 0xcbf43926u);
}

TEST(FileFingerprint, SizeCrcOfTheHeadAndTheLastBytes) {
  ScopedTempDir dir;
  // Sizes 7, 8 and 9 step across the eight-byte limit of the last part: a 7-byte file shows all
  // its bytes, a 9-byte file only its last eight. An empty file has a fingerprint too.
  for (const std::size_t size : {0, 1, 7, 8, 9, 4095, 4096, 4097, 4100, 200000}) {
    const std::string bytes = random_bytes(size, static_cast<unsigned>(size) + 1);
    write_file("a.gz", bytes);
    const std::optional<Text> fingerprint = file_fingerprint("a.gz");
    // Must stop the test here, since the next lines dereference the optional.
    ASSERT_TRUE(fingerprint) << size;
    EXPECT_EQ(*fingerprint, ketra_test::fingerprint_of(bytes)) << size;
    EXPECT_TRUE(is_fingerprint(*fingerprint)) << *fingerprint;
  }
  // Found through the interpreter's spelling of a path.
  fs::create_directory("logs");
  write_file("logs/b.gz", "abc");
  EXPECT_EQ(file_fingerprint("logs\\b.gz"), ketra_test::fingerprint_of("abc"));
}

TEST(FileFingerprint, NoneForWhatCannotBeRead) {
  ScopedTempDir dir;
  fs::create_directory("logs");
  write_file("real.gz", "abc");
  fs::create_symlink("real.gz", "link.gz");
  // real.gz exists and can be read, so link.gz fails for being a symbolic link and D:\real.gz for
  // its drive, not for want of a file.
  for (const char* name : {"missing.gz", "logs", "logs\\", "link.gz", "D:\\real.gz", ""}) {
    EXPECT_FALSE(file_fingerprint(name)) << name;
  }
}

// The CRC of a file's first bytes, as a fingerprint spells it, for a count up to the file's size;
// nothing for a file shorter than the count, a link, or a missing file.
TEST(FileHeadCrc, FirstBytesOfTheFile) {
  ScopedTempDir dir;
  const std::string bytes = random_bytes(5000, 7);
  write_file("a.gz", bytes);
  for (const std::size_t count : {0, 1, 100, 4095, 4096}) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", zlib_crc(std::string_view(bytes).substr(0, count)));
    EXPECT_EQ(file_head_crc("a.gz", count), std::optional<Text>(crc)) << count;
  }
  write_file("b.gz", bytes.substr(0, 99));
  fs::create_symlink("a.gz", "link.gz");
  EXPECT_FALSE(file_head_crc("b.gz", 100));
  EXPECT_TRUE(file_head_crc("b.gz", 99));
  EXPECT_FALSE(file_head_crc("link.gz", 100));
  EXPECT_FALSE(file_head_crc("missing.gz", 0));
  EXPECT_FALSE(file_head_crc("a.gz", 4097));

  const std::string fingerprint = ketra_test::fingerprint_of(bytes);
  const FingerprintFields fields = fingerprint_fields(fingerprint);
  EXPECT_EQ(fields.size, 5000);
  EXPECT_EQ(fields.head_crc, *file_head_crc("a.gz", 4096));
  EXPECT_EQ(fields.tail, fingerprint.substr(fingerprint.size() - 16));
  const FingerprintFields empty = fingerprint_fields("0 00000000 ");
  EXPECT_EQ(empty.size, 0);
  EXPECT_EQ(empty.head_crc, "00000000");
  EXPECT_EQ(empty.tail, "");
}

// Only the form is judged, as no file is at hand. The last part must hold as many bytes as the
// size says, up to eight: size 3 needs six hex digits, size 9 needs sixteen. For size 0 it is
// empty, yet the blank before it stays. Twenty nines do not fit in 64 bits.
TEST(FileFingerprint, FormOfItsText) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"0 00000000 ", true},
      {"3 352441c2 616263", true},
      {"8 01234567 0011223344556677", true},
      {"200000 89abcdef 0011223344556677", true},
      {"00 00000000 ", false},             // a leading zero
      {"03 352441c2 616263", false},       // a leading zero
      {"3 352441C2 616263", false},        // upper-case hex
      {"3 352441c 616263", false},         // seven hex digits
      {"3 352441c2 6162", false},          // too few bytes for the size
      {"3 352441c2 61626364", false},      // too many
      {"9 352441c2 0011223344556677", true},
      {"9 352441c2 001122334455667788", false},  // never more than eight bytes
      {"-3 352441c2 616263", false},
      {"+3 352441c2 616263", false},
      {"3  352441c2 616263", false},
      {"3 352441c2 616263 ", false},
      {"", false},
      {"x 352441c2 616263", false},
      {"99999999999999999999 352441c2 0011223344556677", false},  // no such size
  };
  for (const auto& c : cases) EXPECT_EQ(is_fingerprint(c.text), c.valid) << c.text;
}

TEST(ModificationStamp, LocalTimeAsFourteenDigits) {
  ScopedTempDir dir;
  write_file("a.gz", "x");
  tm local{};
  local.tm_year = 2015 - 1900;
  // Months count from 0, so 11 is December and appears as 12 in the stamp.
  local.tm_mon = 11;
  local.tm_mday = 17;
  local.tm_hour = 6;
  local.tm_min = 25;
  local.tm_sec = 9;
  // A negative value lets mktime work out whether summer time applies.
  local.tm_isdst = -1;
  // mktime reads the fields as local time, so the expected digits hold in whatever time zone the
  // test runs.
  const time_t when = mktime(&local);
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "a.gz", times, 0), 0);
  EXPECT_EQ(modification_stamp("a.gz"), "20151217062509");
  fs::create_directory("logs");
  // No stamp is an empty text, for a missing file and for a directory alike.
  EXPECT_EQ(modification_stamp("missing.gz"), "");
  EXPECT_EQ(modification_stamp("logs"), "");
}

}  // namespace
}  // namespace ketra
