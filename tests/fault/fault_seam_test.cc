// The fault seam of the system-file layer: which call a fault meets, how often, with which
// errno, the kills before and after a call, and what a power cut leaves.
#include "fault/fault_seam.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/background_writer_posix.h"
#include "platform/system_file_posix.h"
#include "run_util.h"

namespace ketra {
namespace {

using ketra_test::read_file;
using ketra_test::write_file;

class FaultSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.dls", "b.dls"}) write_file(name, "x");
  }
  void TearDown() override { clear_faults(); }
  ketra_test::ScopedTempDir dir_;
};

// The errno of each opening of `name`, 0 for one that succeeded.
int open_error(const char* name) {
  errno = 0;
  const int fd = system_open(name, FileAccess::kReadOnly);
  if (fd < 0) return errno;
  system_close(fd);
  return 0;
}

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
    clear_faults();
  }
}

TEST_F(FaultSeam, EachOperationFailsWithTheChosenError) {
  char byte = 0;
  struct Case {
    FaultOperation operation;
    int error;
    bool (*call)(int fd, char& byte);
  } cases[] = {
      {FaultOperation::kRead, EIO, [](int fd, char& b) { return system_read(fd, &b, 1) == 1; }},
      {FaultOperation::kWrite, ENOSPC, [](int fd, char&) { return system_write(fd, "y"); }},
      {FaultOperation::kSync, EIO, [](int fd, char&) { return system_sync(fd); }},
      {FaultOperation::kTruncate, EIO, [](int fd, char&) { return system_truncate(fd, 0); }},
  };
  for (const Case& c : cases) {
    arm_fault({c.operation, "a.dls", c.error});
    const int fd = system_open("a.dls", FileAccess::kReadWrite);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_FALSE(c.call(fd, byte)) << static_cast<int>(c.operation);
    EXPECT_EQ(errno, c.error) << static_cast<int>(c.operation);
    EXPECT_TRUE(c.call(fd, byte)) << static_cast<int>(c.operation) << ": fired once only";
    system_close(fd);
    clear_faults();
  }
  // A rename is matched by either of its names.
  for (const char* name : {"a.dls", "c.dls"}) {
    arm_fault({FaultOperation::kRename, name, EACCES});
    errno = 0;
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
  EXPECT_EQ(unfired_fault_count(), 1u);
  const int named = system_open_new("sub/a.dls");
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

TEST_F(FaultSeam, AFaultNamingDirectoriesMeetsThePathsEndingInThem) {
  for (const char* directory : {"sub", "xsub"}) {
    std::filesystem::create_directory(directory);
    write_file(std::string(directory) + "/a.dls", "x");
  }
  arm_fault({FaultOperation::kOpen, "sub/a.dls", EACCES});
  arm_fault({FaultOperation::kOpen, "sub/a.dls", EACCES});
  EXPECT_EQ(open_error("a.dls"), 0);
  EXPECT_EQ(open_error("xsub/a.dls"), 0);
  EXPECT_EQ(open_error("sub/a.dls"), EACCES);
  EXPECT_EQ(open_error("./sub/a.dls"), EACCES);
  clear_faults();

  // A descriptor is known by the path it was opened with.
  arm_fault({FaultOperation::kWrite, "sub/a.dls", ENOSPC});
  const int other = system_open("xsub/a.dls", FileAccess::kWriteOnly);
  const int named = system_open("sub/a.dls", FileAccess::kWriteOnly);
  EXPECT_TRUE(system_write(other, "1"));
  EXPECT_FALSE(system_write(named, "2"));
  system_close(named);
  system_close(other);
  clear_faults();

  // The making of a directory.
  arm_fault({FaultOperation::kMakeDirectory, "sub/made", EPERM});
  errno = 0;
  EXPECT_FALSE(system_make_private_directory("sub/made"));
  EXPECT_EQ(errno, EPERM);
  EXPECT_TRUE(system_make_private_directory("sub/made"));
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
  arm_fault({FaultOperation::kWrite, "kill.dls", 0, 1, action});
  const int fd = system_open_new("kill.dls");
  system_write(fd, "a");
  system_write(fd, "b");
  return 0;
}
int write_meeting_kill_before() { return write_meeting_kill(FaultAction::kKillBefore); }
int write_meeting_kill_after() { return write_meeting_kill(FaultAction::kKillAfter); }

volatile sig_atomic_t g_terminated = 0;

// Writes "a" to term.dls meeting a SIGTERM fault: 0 when the handler ran and the write was made.
int write_meeting_terminate() {
  signal(SIGTERM, [](int) { g_terminated = 1; });
  arm_fault({FaultOperation::kWrite, "term.dls", 0, 0, FaultAction::kTerminate});
  const int fd = system_open_new("term.dls");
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
    EXPECT_EQ(result.status, 128 + SIGKILL) << c.left;
    EXPECT_EQ(read_file("kill.dls"), c.left);
  }
}

// The regular files of `directory` and their bytes.
std::map<std::string, std::string> files_in(const std::filesystem::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file()) files[entry.path().filename()] = read_file(entry.path());
  }
  return files;
}

// Opens `name` to add to it at its end.
int open_at_end(const char* name) {
  const int fd = system_open(name, FileAccess::kReadWrite);
  system_seek_end(fd);
  return fd;
}

// Writes `bytes` to `name` at its end and syncs it.
void append_synced(const char* name, const char* bytes) {
  const int fd = open_at_end(name);
  system_write(fd, bytes);
  system_sync(fd);
  system_close(fd);
}

// A new file `name` holding `bytes`, synced; its name is not.
void create_synced(const char* name, const char* bytes) {
  const int fd = system_open_new(name);
  system_write(fd, bytes);
  system_sync(fd);
  system_close(fd);
}

void sync_directory() { system_sync_path("."); }

// The power fails at the next write to cut.dls, a new file.
const Fault kCutAtWrite{FaultOperation::kWrite, "cut.dls", 0, 0, FaultAction::kPowerCut};
void cut_power() {
  const int fd = system_open_new("cut.dls");
  system_write(fd, "x");
}

TEST(FaultSeamPowerCut, EachFileIsPutBackAsTheDiskHoldsIt) {
  // Each case starts in a directory of its own holding a.dls ("a") and sub/b.dls ("b"),
  // written before tracking began; the power fails when the steps are done, or at `cut`.
  struct Case {
    const char* label;
    std::function<void()> steps;
    std::map<std::string, std::string> left;  // the files of the directory after the cut
    Fault cut = kCutAtWrite;
  } cases[] = {
      {"bytes written, never synced",
       [] { system_write(open_at_end("a.dls"), "1"); },
       {{"a.dls", "a"}}},
      {"synced bytes stay, those after them go",
       [] {
         const int fd = open_at_end("a.dls");
         system_write(fd, "1");
         system_sync(fd);
         system_write(fd, "2");
       },
       {{"a.dls", "a1"}}},
      {"a truncation not synced",
       [] { system_truncate(open_at_end("a.dls"), 0); },
       {{"a.dls", "a"}}},
      {"the power fails at a sync: it is not made",
       [] {
         append_synced("a.dls", "1");
         append_synced("a.dls", "2");
       },
       {{"a.dls", "a1"}},
       {FaultOperation::kSync, "a.dls", 0, 1, FaultAction::kPowerCut}},
      {"a synced file the directory does not hold yet",
       [] { create_synced("n.dls", "n"); },
       {{"a.dls", "a"}}},
      {"a new name synced, its bytes not",
       [] {
         system_write(system_open_new("n.dls"), "n");
         sync_directory();
       },
       {{"a.dls", "a"}, {"n.dls", ""}}},
      {"file and name synced, the file by its name",
       [] {
         system_write(system_open_new("n.dls"), "n");
         system_sync_path("n.dls");
         sync_directory();
       },
       {{"a.dls", "a"}, {"n.dls", "n"}}},
      {"created by system_create, then appended to",
       [] {
         system_create("n.dls");
         sync_directory();
         FileDescriptor file;
         system_open_for_append("n.dls", file);
         system_write(file.get(), "n");
       },
       {{"a.dls", "a"}, {"n.dls", ""}}},
      {"appended to (O_APPEND) and synced",
       [] {
         FileDescriptor file;
         system_open_for_append("a.dls", file);
         system_write(file.get(), "1");
         system_sync(file.get());
         system_write(file.get(), "2");
       },
       {{"a.dls", "a1"}}},
      {"a removal not synced", [] { system_remove("a.dls"); }, {{"a.dls", "a"}}},
      {"a removal synced",
       [] {
         system_remove("a.dls");
         sync_directory();
       },
       {}},
      {"replaced by a new file, its name not synced",
       [] { create_synced("a.dls", "new"); },
       {{"a.dls", "a"}}},
      {"a rename not synced, then synced",
       [] {
         system_rename("a.dls", "c.dls");
         system_sync_path("c.dls");
       },
       {{"a.dls", "a"}}},
      {"a rename synced",
       [] {
         system_rename("a.dls", "c.dls");
         sync_directory();
       },
       {{"c.dls", "a"}}},
      {"a directory sync holds its own names only",
       [] {
         create_synced("sub/n.dls", "n");
         sync_directory();
       },
       {{"a.dls", "a"}}},
      {"written by a background writer",
       [] {
         const int fd = open_at_end("a.dls");
         BackgroundWriter writer(fd, 1);
         int error = 0;
         for (const char* bytes : {"1", "2"}) {
           std::memcpy(writer.block(), bytes, 1);
           writer.submit(1, error);
           writer.finish(error);
           if (*bytes == '1') system_sync(fd);
         }
       },
       {{"a.dls", "a1"}}},
  };
  const ketra_test::ScopedTempDir dir;
  int index = 0;
  for (const Case& c : cases) {
    const std::filesystem::path directory = "case" + std::to_string(index++);
    std::filesystem::create_directories(directory / "sub");
    write_file(directory / "a.dls", "a");
    write_file(directory / "sub" / "b.dls", "b");
    const auto result = ketra_test::run_child({.body =
                                                   [&c] {
                                                     arm_fault(c.cut);
                                                     c.steps();
                                                     cut_power();
                                                     return 1;
                                                   },
                                               .directory = directory});
    EXPECT_EQ(result.status, 128 + SIGKILL) << c.label;
    EXPECT_EQ(files_in(directory), c.left) << c.label;
    EXPECT_EQ(read_file(directory / "sub" / "b.dls"), "b") << c.label;
  }
}

}  // namespace
}  // namespace ketra
