// The work files of the work ahead on a real disk: whole reads across the read block, creating,
// sizes, and appends that never leave part of their bytes; each failure in its own type.
#include "support/files/work_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "failure_util.h"
#include "fault/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

using ketra_test::read_file;
using ketra_test::write_file;

class WorkFilesTest : public ::testing::Test {
 protected:
  void TearDown() override { clear_faults(); }
  ketra_test::ScopedTempDir dir_;
};

TEST_F(WorkFilesTest, ReadsTheWholeFileWhateverItsLength) {
  // Empty, short, and about the read block's length: one byte short of it, on it, one past it.
  for (const std::size_t length : {std::size_t{0}, std::size_t{5}, std::size_t{65535},
                                   std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
    std::string want(length, 'x');
    for (std::size_t i = 0; i < length; i += 1000) want[i] = static_cast<char>('a' + i % 26);
    write_file("ketra.tpm", want);
    std::string got = "left from before";
    EXPECT_EQ(work_file_read("ketra.tpm", got), CommandOutcome::kDone) << length;
    EXPECT_EQ(got, want) << length;
  }
}

TEST_F(WorkFilesTest, ReadFailureGivesTheErrnoAndNoBytes) {
  std::string got = "left from before";
  const CommandOutcome missing = work_file_read("ketra.tpm", got);
  EXPECT_EQ(missing, CommandOutcome::kNoSuchFile);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.name, "ketra.tpm");
  EXPECT_EQ(got, "");
  write_file("ketra.tpm", "bytes");
  arm_fault({FaultOperation::kRead, "ketra.tpm", EIO});
  const CommandOutcome failed = work_file_read("ketra.tpm", got);
  EXPECT_EQ(failed, CommandOutcome::kCannotRead);
  EXPECT_EQ(failed.error, EIO);
  EXPECT_EQ(got, "");
}

TEST_F(WorkFilesTest, CreateMakesAnEmptyFileAndLeavesOneThatExists) {
  EXPECT_EQ(work_file_create("ketra").number, kErrNone);
  EXPECT_EQ(read_file("ketra"), "");
  write_file("ketra", "kept");
  EXPECT_EQ(work_file_create("ketra").number, kErrNone);
  EXPECT_EQ(read_file("ketra"), "kept");
  const CallFailure missing = work_file_create("missing\\ketra");
  EXPECT_EQ(missing.number, kErrPathNotFound);
  EXPECT_EQ(missing.cause.name, "missing/ketra");
}

TEST_F(WorkFilesTest, SizeOrWhyItIsUnknown) {
  write_file("ketra", "12345");
  std::int64_t bytes = 0;
  EXPECT_EQ(work_file_size("ketra", bytes).number, kErrNone);
  EXPECT_EQ(bytes, 5);
  const CallFailure missing = work_file_size("gone", bytes);
  EXPECT_EQ(missing.number, kErrFileNotFound);
  EXPECT_EQ(bytes, -1);
}

TEST_F(WorkFilesTest, AppendCutsTheEndMarkAndMakesAMissingFile) {
  EXPECT_EQ(work_file_append("ketra.log", "first\r\n"), CommandOutcome::kDone);
  EXPECT_EQ(read_file("ketra.log"), "first\r\n");
  write_file("ketra.log", "before\x1A");
  EXPECT_EQ(work_file_append("ketra.log", "after"), CommandOutcome::kDone);
  EXPECT_EQ(read_file("ketra.log"), "beforeafter");
  // Nothing to add still opens the file as the copy command does: the end mark goes.
  write_file("ketra.log", "before\x1A");
  EXPECT_EQ(work_file_append("ketra.log", ""), CommandOutcome::kDone);
  EXPECT_EQ(read_file("ketra.log"), "before");
}

TEST_F(WorkFilesTest, AppendThatFailsPutsTheFileBack) {
  const struct {
    Fault fault;
    CommandOutcome::Kind want;
  } cases[] = {
      {{FaultOperation::kWrite, "ketra.log", ENOSPC}, CommandOutcome::kDiskFull},
      {{FaultOperation::kWrite, "ketra.log", EIO}, CommandOutcome::kIoError},
      {{FaultOperation::kOpen, "ketra.log", EACCES}, CommandOutcome::kIoError},
  };
  for (const auto& c : cases) {
    write_file("ketra.log", "earlier\r\n");
    arm_fault(c.fault);
    const CommandOutcome outcome = work_file_append("ketra.log", std::string(100000, 'y'));
    EXPECT_EQ(outcome, c.want) << c.fault.error;
    // The errno goes with it: it tells the error number the run ends with.
    EXPECT_EQ(outcome.error, c.fault.error);
    EXPECT_EQ(outcome.name, "ketra.log");
    EXPECT_EQ(read_file("ketra.log"), "earlier\r\n") << c.fault.error;
    clear_faults();
  }
}

}  // namespace
}  // namespace ketra
