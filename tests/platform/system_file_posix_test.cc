// The system-file layer: errno as error numbers, missing files told from missing directories,
// creation that never shortens, and the wildcard listing.
#include "platform/system_file_posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "run_util.h"

namespace ketra {
namespace {

using ketra_test::read_file;
using ketra_test::write_file;

TEST(SystemFile, ErrorNumbersByMeaning) {
  constexpr int kOtherwise = 99;
  const struct {
    int error;
    int number;
  } cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {ELOOP, 76},          {EACCES, 75},    {EPERM, 75},
      {EISDIR, 75}, {EROFS, 70},   {ETXTBSY, 70},        {EBUSY, 70},     {ENOSPC, 61},
      {EDQUOT, 61}, {EFBIG, 61},   {EMFILE, 67},         {ENFILE, 67},    {ENAMETOOLONG, 64},
      {EIO, 57},    {ENXIO, 68},   {ENODEV, 68},         {ENOMEDIUM, 71}, {EMEDIUMTYPE, 72},
      {ESPIPE, 63}, {ENOMEM, 7},   {EINVAL, kOtherwise}, {0, kOtherwise},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system_error_number(c.error, kOtherwise), c.number) << c.error;
  }
}

TEST(SystemFile, OpenTellsMissingFileFromMissingDirectory) {
  ketra_test::ScopedTempDir dir;
  write_file("file", "x");
  std::filesystem::create_directory("sub");
  const struct {
    const char* path;
    int error;
  } cases[] = {
      {"missing", ENOENT}, {"sub/missing", ENOENT}, {"nodir/x", ENOTDIR},
      {"file/x", ENOTDIR}, {"sub", EISDIR},         {"/nodir-ketra/x", ENOTDIR},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(system_open(c.path, FileAccess::kReadOnly), -1) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  errno = 0;
  EXPECT_FALSE(system_create("nodir/x"));
  EXPECT_EQ(errno, ENOTDIR);
}

TEST(SystemFile, CreateLeavesAnExistingFileAlone) {
  ketra_test::ScopedTempDir dir;
  ASSERT_TRUE(system_create("new"));
  EXPECT_EQ(read_file("new"), "");
  write_file("old", "content");
  ASSERT_TRUE(system_create("old"));
  EXPECT_EQ(read_file("old"), "content");
}

TEST(SystemFile, DeviceWritesAndSyncs) {
  const int full = system_open("/dev/full", FileAccess::kWriteOnly);
  ASSERT_GE(full, 0);
  errno = 0;
  EXPECT_FALSE(system_write(full, "x", 1));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(system_close(full));

  // A device has nothing to put on a disk; that is no failure.
  const int null = system_open("/dev/null", FileAccess::kWriteOnly);
  ASSERT_GE(null, 0);
  EXPECT_TRUE(system_sync(null));
  EXPECT_TRUE(system_close(null));
}

TEST(SystemFile, ListMatchingFindsRegularFilesWithoutRegardToCase) {
  ketra_test::ScopedTempDir dir;
  for (const char* name : {"b.gz", "A.GZ", "c.txt"}) write_file(name, "x");
  std::filesystem::create_directory("d.gz");
  std::filesystem::create_symlink("c.txt", "link.gz");
  std::filesystem::create_directory_symlink("d.gz", "dirlink.gz");
  std::filesystem::create_directory("sub");
  write_file("sub/e.gz", "x");

  std::vector<std::string> names;
  ASSERT_TRUE(system_list_matching("", "*.gz", names));
  EXPECT_EQ(names, (std::vector<std::string>{"A.GZ", "b.gz", "link.gz"}));
  ASSERT_TRUE(system_list_matching("sub/", "?.GZ", names));
  EXPECT_EQ(names, std::vector<std::string>{"e.gz"});
  EXPECT_FALSE(system_list_matching("missing/", "*", names));
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace ketra
