// Line ends converted while a log is decompressed: unix2dos.exe after gzip.exe gives the bytes it
// would have made from the log as it now stands, and an unused conversion leaves nothing open.
#include "tools/converted_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive_util.h"
#include "platform/file_release_posix.h"
#include "platform/system_file_posix.h"
#include "run_util.h"
#include "tools/gzip_tool.h"
#include "tools/unix2dos_tool.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::gzip_member;
using ketra_test::read_file;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

// A log of Unix lines that spans several decompression blocks, and what unix2dos.exe makes of it.
std::string unix_log(char tag) {
  std::string log;
  for (int i = 0; log.size() < 3 * kGzipBlockSize; ++i) {
    log += std::string(1, tag) + " line " + std::to_string(i) + "\n";
    if (i % 1000 == 0) log += "kept CR LF\r\n";
  }
  return log;
}

std::string dos_of(std::string_view unix) {
  std::string out(2 * unix.size(), '\0');
  LineEndConverter converter;
  out.resize(converter.convert(unix, out.data()));
  return out;
}

// Descriptors of this process on files without a name (made unnamed, or removed since).
int unnamed_descriptors() {
  wait_for_released_files();
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

void unpack_and_convert(const std::string& directory, const std::string& log) {
  write_file(directory + "ketra.gz", gzip_member(log));
  std::string console;
  ASSERT_EQ(run_gzip_tool({"-dN", "ketra"}, console, directory), CommandOutcome::kDone);
  ASSERT_EQ(run_unix2dos_tool({"ketra"}, console, directory), CommandOutcome::kDone);
  EXPECT_EQ(console, "unix2dos: ketra -> unix2dos.out\r\n");
}

TEST(ConversionAhead, GzipLeavesWhatUnix2dosWouldMakeAndUnix2dosNamesIt) {
  ScopedTempDir dir;
  const std::string log = unix_log('a');
  write_file("ketra.gz", gzip_member(log));
  std::string console;
  ASSERT_EQ(run_gzip_tool({"-dN", "ketra"}, console), CommandOutcome::kDone);
  {
    // What gzip.exe kept for its output: the converted bytes, unnamed.
    const FileDescriptor work_log(system_open("ketra", FileAccess::kReadOnly));
    const int made = take_converted_ahead("ketra", work_log.get());
    ASSERT_GE(made, 0);
    EXPECT_EQ(read_file("/proc/self/fd/" + std::to_string(made)), dos_of(log));
    system_close(made);
    // Taken once only: unix2dos.exe now converts the log itself, to the same bytes.
    EXPECT_EQ(take_converted_ahead("ketra", work_log.get()), -1);
  }
  ASSERT_EQ(run_unix2dos_tool({"ketra"}, console), CommandOutcome::kDone);
  EXPECT_EQ(read_file("unix2dos.out"), dos_of(log));
  // Archive after archive, in the working directory and in a slot's directory of its own.
  fs::create_directory("ketra.w1");
  for (const char tag : {'b', 'c', 'd'}) {
    for (const std::string directory : {"", "ketra.w1/"}) {
      write_file(directory + "unix2dos.out", "the archive before's");
      unpack_and_convert(directory, unix_log(tag));
      EXPECT_EQ(read_file(directory + "unix2dos.out"), dos_of(unix_log(tag))) << directory;
      struct stat info {};
      ASSERT_EQ(lstat((directory + "unix2dos.out").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0600u);
      EXPECT_EQ(info.st_nlink, 1u);
    }
  }
  EXPECT_EQ(unnamed_descriptors(), 0);
}

TEST(ConversionAhead, ALogChangedAfterItsDecompressionIsConvertedAsItNowStands) {
  ScopedTempDir dir;
  const std::string log = unix_log('a');
  const struct {
    const char* name;
    void (*change)(const std::string& log);
  } cases[] = {
      {"appended to", [](const std::string&) {
         const int fd = open("ketra", O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "more\n", 5), 5);
         close(fd);
       }},
      {"rewritten, same size", [](const std::string& old) {
         std::string other = old;
         other[0] = 'z';
         write_file("ketra.tmp-other", other);
         fs::rename("ketra.tmp-other", "ketra");
       }},
      {"replaced by another log", [](const std::string&) { write_file("ketra", "other\n"); }},
  };
  for (const auto& c : cases) {
    write_file("ketra.gz", gzip_member(log));
    std::string console;
    ASSERT_EQ(run_gzip_tool({"-dN", "ketra"}, console), CommandOutcome::kDone) << c.name;
    c.change(log);
    const std::string now = read_file("ketra");
    ASSERT_EQ(run_unix2dos_tool({"ketra"}, console), CommandOutcome::kDone) << c.name;
    EXPECT_EQ(read_file("unix2dos.out"), dos_of(now)) << c.name;
  }
  EXPECT_EQ(unnamed_descriptors(), 0);
}

TEST(ConversionAhead, NothingIsKeptForADamagedArchiveOrLeftOpenByDecompressionsNeverConverted) {
  ScopedTempDir dir;
  const std::string log = unix_log('a');
  std::string damaged = gzip_member(log);
  damaged[damaged.size() - 6] ^= 0x55;  // the CRC-32 of the data
  for (int round = 0; round < 4; ++round) {
    write_file("ketra.gz", gzip_member(log));
    std::string console;
    ASSERT_EQ(run_gzip_tool({"-dN", "ketra"}, console), CommandOutcome::kDone);
  }
  // Only the last decompression's conversion is kept.
  EXPECT_EQ(unnamed_descriptors(), 1);
  write_file("ketra.gz", damaged);
  std::string console;
  EXPECT_NE(run_gzip_tool({"-dN", "ketra"}, console), CommandOutcome::kDone);
  EXPECT_FALSE(fs::exists("ketra"));
  // A log of the same name made afterwards is converted from its own bytes.
  write_file("ketra", "by hand\n");
  ASSERT_EQ(run_unix2dos_tool({"ketra"}, console), CommandOutcome::kDone);
  EXPECT_EQ(read_file("unix2dos.out"), "by hand\r\n");
  EXPECT_EQ(unnamed_descriptors(), 0);
}

}  // namespace
}  // namespace ketra
