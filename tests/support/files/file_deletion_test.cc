// Deleting files on a real disk: as spelt or by wildcards, in name order, never one open on a
// channel.
#include "support/files/file_deletion.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "failure_util.h"
#include "run_util.h"
#include "support/files/channel.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

using ketra_test::error_of;
using ketra_test::write_file;

class FileDeletionTest : public ::testing::Test {
 protected:
  void TearDown() override { error_of([] { close_all_channels(); }); }
  ketra_test::ScopedTempDir dir_;
};

TEST_F(FileDeletionTest, DeleteFile) {
  EXPECT_EQ(error_of([] { delete_file("missing.txt"); }), kErrFileNotFound);

  write_file("open.txt", "x");
  channel_open(1, "open.txt", "I");
  EXPECT_EQ(error_of([] { delete_file("open.txt"); }), kErrFileAlreadyOpen);
  EXPECT_TRUE(std::filesystem::exists("open.txt"));

  // Without wildcards the name is taken as spelt.
  write_file("KETRA", "x");
  EXPECT_EQ(error_of([] { delete_file("ketra"); }), kErrFileNotFound);
  EXPECT_TRUE(std::filesystem::exists("KETRA"));

  std::filesystem::create_directory("sub");
  EXPECT_EQ(error_of([] { delete_file("sub"); }), kErrFileNotFound);
  write_file("sub/x.txt", "x");
  EXPECT_EQ(error_of([] { delete_file("sub\\x.txt"); }), kErrNone);
  EXPECT_FALSE(std::filesystem::exists("sub/x.txt"));
  EXPECT_EQ(error_of([] { delete_file("s*\\x.txt"); }), kErrBadFileName);
}

TEST_F(FileDeletionTest, DeleteFileWithWildcards) {
  for (const char* name : {"a.tmp", "B.TMP", "c.txt", "e.tmp"}) write_file(name, "x");
  std::filesystem::create_directory("d.tmp");
  channel_open(1, "e.tmp", "I");

  // Matches are taken in name order; the open one stops the deletion, those before stay gone.
  EXPECT_EQ(error_of([] { delete_file("*.tmp"); }), kErrFileAlreadyOpen);
  EXPECT_FALSE(std::filesystem::exists("a.tmp"));
  EXPECT_FALSE(std::filesystem::exists("B.TMP"));
  EXPECT_TRUE(std::filesystem::exists("c.txt"));
  EXPECT_TRUE(std::filesystem::exists("d.tmp"));
  EXPECT_TRUE(std::filesystem::exists("e.tmp"));

  channel_close(1);
  EXPECT_EQ(error_of([] { delete_file("?.TMP"); }), kErrNone);
  EXPECT_FALSE(std::filesystem::exists("e.tmp"));
  EXPECT_EQ(error_of([] { delete_file("*.tmp"); }), kErrFileNotFound);
}

}  // namespace
}  // namespace ketra
