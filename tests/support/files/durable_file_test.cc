// Creating a file whose directory entry must reach the disk: one opening that makes a missing
// file and says so, an existing file opened as it is, never a symbolic link under the name.
#include "support/files/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "fault/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

using ketra_test::read_file;
using ketra_test::write_file;
namespace fs = std::filesystem;

class DurableFileTest : public ::testing::Test {
 protected:
  void TearDown() override { clear_faults(); }
  ketra_test::ScopedTempDir dir_;
};

TEST_F(DurableFileTest, AMissingFileIsMadeByTheOpeningThatSaysSo) {
  struct Case {
    const char* label;
    std::function<void()> setup;
    NewFile kind;
    int error;           // errno of a failed opening, 0 when it opens
    bool created;        // as create_durable_file reports it
    int openings;        // openings of the name in all
    const char* target;  // the regular file that holds the bytes afterwards, if any
    unsigned mode;       // its permissions, 0 when not checked
  };
  // A symbolic link under the name is never opened, nor is a file made where it leads.
  const auto link_to_none = [] { fs::create_symlink("elsewhere", "f"); };
  const auto link_to_file = [] {
    write_file("elsewhere", "abc");
    fs::create_symlink("elsewhere", "f");
  };
  const Case cases[] = {
      {"missing", [] {}, NewFile::kShared, 0, true, 2, "f", 0},
      {"existing", [] { write_file("f", "abc"); }, NewFile::kShared, 0, false, 1, "f", 0},
      {"missing directory", [] {}, NewFile::kShared, ENOTDIR, false, 1, nullptr, 0},
      {"link to a missing file", link_to_none, NewFile::kShared, ELOOP, false, 1, nullptr, 0},
      {"link to a file", link_to_file, NewFile::kShared, ELOOP, false, 1, nullptr, 0},
      {"missing work file", [] {}, NewFile::kWorkFile, 0, true, 2, "f", 0600},
      {"existing work file", [] { write_file("f", "abc"); }, NewFile::kWorkFile, 0, false, 1,
       "f", 0},
      {"link to no work file", link_to_none, NewFile::kWorkFile, ELOOP, false, 1, nullptr, 0},
      {"link to a work file", link_to_file, NewFile::kWorkFile, ELOOP, false, 1, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove("f");
    fs::remove("elsewhere");
    c.setup();
    const std::string elsewhere = fs::exists("elsewhere") ? read_file("elsewhere") : "none";
    const std::string path = c.error == ENOTDIR ? "sub/f" : "f";
    // Fires at one opening more than there should be: a new file is never opened again.
    arm_fault({FaultOperation::kOpen, "f", ENFILE, c.openings});
    bool created = !c.created;
    const FileDescriptor fd(create_durable_file(path, FileAccess::kWriteOnly, c.kind, created));
    const int error = fd.valid() ? 0 : errno;
    EXPECT_EQ(unfired_fault_count(), 1u);
    clear_faults();
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(created, c.created);
    if (c.error == ELOOP) {
      EXPECT_TRUE(fs::is_symlink("f"));
      EXPECT_EQ(fs::exists("elsewhere") ? read_file("elsewhere") : "none", elsewhere);
    }
    if (c.target == nullptr) continue;
    ASSERT_TRUE(fd.valid());
    EXPECT_TRUE(system_write(fd.get(), "x"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.target)));
    EXPECT_EQ(read_file(c.target), c.created ? "x" : "xbc") << "an existing file is kept";
    if (c.mode != 0) {
      struct stat info {};
      ASSERT_EQ(stat(c.target, &info), 0);
      EXPECT_EQ(info.st_mode & 0777, c.mode);
    }
  }
}

TEST(DirectoryOf, TheDirectoryThatHoldsTheEntry) {
  EXPECT_EQ(directory_of("ketra.jnl"), ".");
  EXPECT_EQ(directory_of("logs/a.gz"), "logs");
  EXPECT_EQ(directory_of("/a.gz"), "/");
  EXPECT_EQ(directory_of("/var/log/a.gz"), "/var/log");
}

}  // namespace
}  // namespace ketra
