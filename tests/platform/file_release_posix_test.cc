// Removed files freed behind the work: the name goes at once, whatever the file's size, and a
// large file's last descriptor is closed on the releasing thread, never left open.
#include "platform/file_release_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/system_file_posix.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;

// How many descriptors of this process name a removed file `path`.
int descriptors_of_removed(const fs::path& path) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.string() == path.string() + " (deleted)") ++count;
  }
  return count;
}

TEST(FileRelease, ARemovedFileIsGoneAtOnceAndNoDescriptorOfItOutlivesTheWait) {
  ketra_test::ScopedTempDir dir;
  const fs::path here = fs::current_path();
  const struct {
    const char* name;
    std::size_t size;
    bool by_remove;  // system_remove (the del command's) rather than system_remove_file
  } cases[] = {
      {"small", 100, false},
      {"large", static_cast<std::size_t>(kReleaseBehindBytes), false},
      {"large-del", static_cast<std::size_t>(2 * kReleaseBehindBytes), true},
  };
  for (const auto& c : cases) {
    ketra_test::write_file(c.name, std::string(c.size, 'x'));
    if (c.by_remove) {
      ASSERT_TRUE(system_remove(c.name)) << c.name;
    } else {
      system_remove_file(c.name);
    }
    struct stat info {};
    EXPECT_NE(lstat(c.name, &info), 0) << c.name;
    EXPECT_EQ(errno, ENOENT) << c.name;
    // A file made under the name at once is a new file, not the removed one.
    ketra_test::write_file(c.name, "new");
    EXPECT_EQ(ketra_test::read_file(c.name), "new") << c.name;
    wait_for_released_files();
    EXPECT_EQ(descriptors_of_removed(here / c.name), 0) << c.name;
    EXPECT_FALSE(wait_for_released_files()) << c.name << ": nothing is left to close";
  }
}

TEST(FileRelease, ALargeFileReplacedByANewOneLeavesNoDescriptorBehind) {
  ketra_test::ScopedTempDir dir;
  const fs::path here = fs::current_path();
  for (int round = 0; round < 3; ++round) {
    ketra_test::write_file("unix2dos.out", std::string(3 * kReleaseBehindBytes, static_cast<char>('a' + round)));
    const int fd = system_open_new("unix2dos.out");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(system_write(fd, "fresh"));
    ASSERT_TRUE(system_close(fd));
    EXPECT_EQ(ketra_test::read_file("unix2dos.out"), "fresh");
  }
  wait_for_released_files();
  EXPECT_EQ(descriptors_of_removed(here / "unix2dos.out"), 0);
}

}  // namespace
}  // namespace ketra
