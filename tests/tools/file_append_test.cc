// Appending so that a file never keeps part of an addition: the earlier length is restored after
// an addition that does not end as done, whatever it wrote first.
#include "tools/file_append.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/system_file_posix.h"
#include "run_util.h"

namespace ketra {
namespace {

using ketra_test::read_file;
using ketra_test::write_file;

TEST(AppendOrRestore, AdditionCutShortIsTakenBackWhole) {
  ketra_test::ScopedTempDir dir;
  for (const CommandOutcome::Kind outcome :
       {CommandOutcome::kInterrupted, CommandOutcome::kCannotRead, CommandOutcome::kDiskFull}) {
    write_file("into", "earlier\x1A");
    const AppendOutcome appended = append_or_restore("into", [outcome](int fd) {
      EXPECT_TRUE(system_write(fd, "part of the addition"));
      return outcome;
    });
    EXPECT_EQ(appended.outcome, outcome);
    EXPECT_TRUE(appended.opened);
    // Back to the length it had once opened: without its end mark, as the copy command leaves it.
    EXPECT_EQ(read_file("into"), "earlier");
  }
}

TEST(AppendOrRestore, FileThatCannotBeOpenedIsNeverWritten) {
  ketra_test::ScopedTempDir dir;
  bool written = false;
  const AppendOutcome appended = append_or_restore("missing/into", [&written](int) {
    written = true;
    return CommandOutcome::kDone;
  });
  EXPECT_FALSE(appended.opened);
  EXPECT_EQ(appended.outcome, CommandOutcome::kIoError);
  EXPECT_FALSE(written);
}

}  // namespace
}  // namespace ketra
