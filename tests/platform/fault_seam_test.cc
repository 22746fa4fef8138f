// The fault seam of the system-file layer: which call a fault meets, how often, with which
// errno, and the kills before and after a call.
#include "platform/fault_seam.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "platform/system_file_posix.h"
#include "run_util.h"

namespace ketra {
namespace {

using ketra_test::read_file;
using ketra_test::write_file;

// Tests arm faults against an operation and a file name, make system-file calls that may meet
// them, and check the result, errno, the faults still unfired and the bytes on disk. The armed
// faults are state shared by the whole process, so they have to be cleared between cases and
// tests. Faults that end the process, and the one that raises SIGTERM, are armed inside a child,
// and the parent judges by its exit status and the files it left. The power-cut cases work from a
// table of steps, each run in a fresh directory.
class FaultSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    // One byte is enough: the read case further down expects system_read to return exactly 1.
    for (const char* name : {"a.dls", "b.dls"}) write_file(name, "x");
  }
  // Runs even when an ASSERT leaves a test early, so a fault still armed cannot reach the next
  // test.
  void TearDown() override { clear_faults(); }
  ketra_test::ScopedTempDir dir_;
};

// The errno of each opening of `name`, 0 for one that succeeded.
int open_error(const char* name) {
  // Reset first, so that a failed open reports its own errno and not one left by an earlier call.
  errno = 0;
  const int fd = system_open(name, FileAccess::kReadOnly);
  if (fd < 0) return errno;
  system_close(fd);
  return 0;
}

// A fault lets its number of passes go by, fires once and is spent: with 2 passes, four openings
// give 0, 0, ENOENT, 0. When two are due at one call, the later one stays due for the next. A call
// that fails through one fault still counts as a pass for another: opening a.dls gives EACCES and
// uses up the single pass of the "*" fault, so b.dls then meets ENOSPC.
TEST_F(FaultSeam, WhichCallsAFaultMeets) {
  const Fault a_eacces{FaultOperation::kOpen, "a.dls", EACCES};
  struct Case {
    const char* label;
    std::vector<Fault> faults;
    std::vector<const char*> opened;  // the files opened in turn
    std::vector<int> errors;          // what each opening gave
  } cases[] = {
      {"the next one", {a_eacces}, {"a.dls", "a.dls"}, {EACCES, 0}},
      {"after two passes",
       {{FaultOperation::kOpen, "a.dls", ENOENT, 2}},
       {"a.dls", "a.dls", "a.dls", "a.dls"},
       {0, 0, ENOENT, 0}},
      {"another file", {a_eacces}, {"b.dls", "a.dls"}, {0, EACCES}},
      {"any file", {{FaultOperation::kOpen, "*", EIO}}, {"b.dls", "a.dls"}, {EIO, 0}},
      {"another operation", {{FaultOperation::kWrite, "a.dls", EIO}}, {"a.dls"}, {0}},
      {"due together: the first armed first",
       {a_eacces, {FaultOperation::kOpen, "a.dls", EIO}},
       {"a.dls", "a.dls", "a.dls"},
       {EACCES, EIO, 0}},
      {"counted each on its own",
       {a_eacces, {FaultOperation::kOpen, "*", ENOSPC, 1}},
       {"a.dls", "b.dls", "a.dls"},
       {EACCES, ENOSPC, 0}},
  };
  for (const Case& c : cases) {
    for (const Fault& fault : c.faults) arm_fault(fault);
    std::vector<int> errors;
    for (const char* name : c.opened) errors.push_back(open_error(name));
    EXPECT_EQ(errors, c.errors) << c.label;
    // The case "another operation" ends with its write fault unfired; clearing keeps it out of the
    // later cases.
    clear_faults();
  }
}

TEST_F(FaultSeam, EachOperationFailsWithTheChosenError) {
  char byte = 0;
  struct Case {
    FaultOperation operation;
    int error;
    // Returns true when the call succeeded, so one loop can check operations whose own results
    // differ in type.
    bool (*call)(int fd, char& byte);
  } cases[] = {
      {FaultOperation::kRead, EIO, [](int fd, char& b) { return system_read(fd, &b, 1) == 1; }},
      {FaultOperation::kWrite, ENOSPC, [](int fd, char&) { return system_write(fd, "y"); }},
      {FaultOperation::kSync, EIO, [](int fd, char&) { return system_sync(fd); }},
      {FaultOperation::kTruncate, EIO, [](int fd, char&) { return system_truncate(fd, 0); }},
  };
  // The order of the cases matters: reading needs the byte from SetUp, and the truncation that
  // empties the file comes last.
  for (const Case& c : cases) {
    // Armed before the open, because a descriptor opened while no fault is armed has no name to
    // match.
    arm_fault({c.operation, "a.dls", c.error});
    const int fd = system_open("a.dls", FileAccess::kReadWrite);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_FALSE(c.call(fd, byte)) << static_cast<int>(c.operation);
    EXPECT_EQ(errno, c.error) << static_cast<int>(c.operation);
    // The same call on the same descriptor now succeeds. For the read this also shows that the
    // failed call did not consume the file's only byte.
    EXPECT_TRUE(c.call(fd, byte)) << static_cast<int>(c.operation) << ": fired once only";
    system_close(fd);
    clear_faults();
  }
  // A rename is matched by either of its names.
  for (const char* name : {"a.dls", "c.dls"}) {
    arm_fault({FaultOperation::kRename, name, EACCES});
    errno = 0;
    // The refused rename must leave a.dls in place, since the next round and the final rename both
    // start from it.
    EXPECT_FALSE(system_rename("a.dls", "c.dls")) << name;
    EXPECT_EQ(errno, EACCES) << name;
    clear_faults();
  }
  EXPECT_TRUE(system_rename("a.dls", "c.dls"));
}

TEST_F(FaultSeam, DescriptorsAreNamedWhileFaultsAreArmed) {
  std::filesystem::create_directory("sub");
  const int before = system_open("a.dls", FileAccess::kWriteOnly);
  arm_fault({FaultOperation::kWrite, "a.dls", ENOSPC});
  // Opened before any fault was armed, the descriptor has no name to match.
  EXPECT_TRUE(system_write(before, "1"));
  // The write went through without using up the fault, which is still there for the next
  // descriptor.
  EXPECT_EQ(unfired_fault_count(), 1u);
  const int named = system_open_new("sub/a.dls");
  // The fault says "a.dls" and the file was opened as "sub/a.dls": the last part of the path is
  // enough to match.
  EXPECT_FALSE(system_write(named, "2"));
  EXPECT_EQ(unfired_fault_count(), 0u);
  system_close(named);
  system_close(before);

  // After a close, a descriptor number used again belongs to the file opened then.
  arm_fault({FaultOperation::kWrite, "a.dls", ENOSPC});
  const int reused = system_open_new("b.dls");
  EXPECT_TRUE(system_write(reused, "3"));
  system_close(reused);
  EXPECT_EQ(read_file("b.dls"), "3");
}

TEST_F(FaultSeam, ClearedFaultsNeverFire) {
  arm_fault({FaultOperation::kOpen, "*", EIO});
  EXPECT_EQ(unfired_fault_count(), 1u);
  clear_faults();
  EXPECT_EQ(unfired_fault_count(), 0u);
  EXPECT_FALSE(faults_armed());
  EXPECT_EQ(open_error("a.dls"), 0);
}

// Writes "ab" to kill.dls in two writes, the second meeting a kill `action`.
int write_meeting_kill(FaultAction action) {
  // One pass lets the write of "a" through, so the kill meets the write of "b": killing before it
  // leaves "a", killing after it leaves "ab".
  arm_fault({FaultOperation::kWrite, "kill.dls", 0, 1, action});
  const int fd = system_open_new("kill.dls");
  system_write(fd, "a");
  system_write(fd, "b");
  // Reached only when the kill did not happen; the parent then sees status 0 where it expects a
  // kill.
  return 0;
}
// The case table holds plain function pointers without arguments, so each action needs a function
// of its own.
int write_meeting_kill_before() { return write_meeting_kill(FaultAction::kKillBefore); }
int write_meeting_kill_after() { return write_meeting_kill(FaultAction::kKillAfter); }

volatile sig_atomic_t g_terminated = 0;

// Writes "a" to term.dls meeting a SIGTERM fault: 0 when the handler ran and the write was made.
int write_meeting_terminate() {
  // Installed before the fault is armed: with the default action, SIGTERM would end the child
  // before it could return 0.
  signal(SIGTERM, [](int) { g_terminated = 1; });
  arm_fault({FaultOperation::kWrite, "term.dls", 0, 0, FaultAction::kTerminate});
  const int fd = system_open_new("term.dls");
  // The flag is read after the write has returned, so 0 means that the handler had run by then and
  // the write still succeeded.
  return system_write(fd, "a") && g_terminated == 1 ? 0 : 1;
}

TEST_F(FaultSeam, SigtermAtACallLetsTheCallGoOn) {
  EXPECT_EQ(ketra_test::run_in_child(write_meeting_terminate).status, 0);
  EXPECT_EQ(read_file("term.dls"), "a");
}

TEST_F(FaultSeam, KillBeforeOrAfterTheCall) {
  struct Case {
    int (*body)();
    const char* left;
  } cases[] = {{write_meeting_kill_before, "a"}, {write_meeting_kill_after, "ab"}};
  for (const Case& c : cases) {
    const auto result = ketra_test::run_in_child(c.body);
    // A child ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(result.status, 128 + SIGKILL) << c.left;
    EXPECT_EQ(read_file("kill.dls"), c.left);
  }
}

}  // namespace
}  // namespace ketra
