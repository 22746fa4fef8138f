// Whole runs in which several archives are worked on ahead, each in its own slot of work files:
// at the end the working directory's work files hold what the archives' commands, run one after
// the other there, would have left, and no slot is left behind, nor followed out of the
// directory. A slot left by a run before goes with the next run, and one that cannot be made,
// emptied or written leaves the work to the working directory's work files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "archive_util.h"
#include "platform/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::count_of;
using ketra_test::gzip_member;
using ketra_test::log_line;
using ketra_test::read_file;
using ketra_test::run_child;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::write_archive;
using ketra_test::write_file;

// The log of archive `day` (of June 2006), LF line ends, and what unix2dos makes of it.
std::string day_log(int day) {
  std::string path(static_cast<std::size_t>(day) + 1, 'p');
  path[0] = '/';
  return log_line(day, "Jun", 2006, day, path);
}
std::string converted(const std::string& log) {
  std::string out;
  for (const char c : log) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
// The archive of `day`, 1 to 9.
std::string archive_name(int day) {
  std::string name = "ex010";
  name[4] = static_cast<char>('0' + day);
  return name.append("062006.gz");
}

// The work file `name`, or nothing when there is none.
std::optional<std::string> work_file(const char* name) {
  if (!fs::exists(name)) return std::nullopt;
  return read_file(name);
}

const std::string kConvertedCapture = "unix2dos: ketra -> unix2dos.out\r\n";

TEST(WorkSlots, WorkFilesEndAsTheArchivesInTurnLeaveThem) {
  const std::string damaged = "not gzip at all";
  struct Case {
    const char* label;
    std::vector<std::string> archives;  // of days 1, 2, ...: "" for a good one
    std::optional<std::string> archive_copy, work_log, converted_log, capture;
  } cases[] = {
      {"every archive good",
       {"", "", "", "", ""},
       {},
       day_log(5),
       converted(day_log(5)),
       kConvertedCapture},
      {"the last damaged", {"", "", "", "", damaged}, damaged, {}, converted(day_log(4)), ""},
      {"the last empty", {"", "", "", "", gzip_member("")}, {}, {}, converted(day_log(4)), ""},
      {"the second and fourth damaged",
       {"", damaged, "", damaged, ""},
       {},
       day_log(5),
       converted(day_log(5)),
       kConvertedCapture},
      {"the fourth empty, the last damaged",
       {"", "", "", gzip_member(""), damaged},
       damaged,
       {},
       converted(day_log(3)),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    for (std::size_t i = 0; i < c.archives.size(); ++i) {
      const int day = static_cast<int>(i) + 1;
      write_archive("logs/" + archive_name(day),
                    c.archives[i].empty() ? gzip_member(day_log(day)) : c.archives[i]);
    }
    const auto result = run_ketra(dir.path());
    ASSERT_TRUE(result.status == 0 || result.status == 3) << result.output;
    EXPECT_EQ(work_file("ketra.gz"), c.archive_copy);
    EXPECT_EQ(work_file("ketra"), c.work_log);
    EXPECT_EQ(work_file("unix2dos.out"), c.converted_log);
    EXPECT_EQ(work_file("ketra.tpm"), c.capture);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_FALSE(entry.is_directory() && entry.path().filename() != "logs")
          << entry.path().filename();
    }
  }
}

TEST(WorkSlots, SlotNamesPlantedAsLinksOrFilesAreNeverFollowed) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  for (int day = 1; day <= 4; ++day) {
    write_archive("logs/" + archive_name(day), gzip_member(day_log(day)));
  }
  fs::create_directory("elsewhere");
  fs::create_directory_symlink(fs::absolute("elsewhere"), "ketra.w1");
  const auto result = run_ketra(dir.path());
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(fs::is_empty("elsewhere"));
  EXPECT_FALSE(fs::exists(fs::symlink_status("ketra.w1")));
  for (int day = 1; day <= 4; ++day) {
    EXPECT_EQ(read_file("ketra.shn").find(archive_name(day)) != std::string::npos, true);
  }

  // A slot left behind by a run that was killed is taken over, stale files and all.
  fs::create_directory("ketra.w1");
  write_file("ketra.w1/unix2dos.out", "stale");
  write_file("ketra.w1/ketra", "stale");
  write_archive("logs/" + archive_name(5), gzip_member(day_log(5)));
  write_archive("logs/" + archive_name(6), gzip_member(day_log(6)));
  const auto next = run_ketra(dir.path());
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_EQ(read_file("20060606.dls").find("stale"), std::string::npos);
  EXPECT_EQ(read_file("unix2dos.out"), converted(day_log(6)));
  EXPECT_FALSE(fs::exists("ketra.w1"));
}

// What a run leaves that counts: the day files, the ledger and the error report, by name.
std::map<std::string, std::string> filed_files() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".dls" || name == "ketra.shn" || name == "ketra.err") {
      files[name] = read_file(name);
    }
  }
  return files;
}

// A log directory of archives of days 1 to `days`, each of a few lines.
void write_logs(int days) {
  write_file("ketra.pfd", "logs\r\n");
  for (int day = 1; day <= days; ++day) {
    write_archive("logs/" + archive_name(day),
                  gzip_member(day_log(day) + day_log(day) + day_log(day)));
  }
}

// How a run ended, what it showed, and what it filed.
struct RunOutcome {
  int status = -1;
  std::string output;
  std::map<std::string, std::string> filed;
};
RunOutcome outcome_of(const ketra_test::RunResult& result) {
  return {result.status, result.output, filed_files()};
}

TEST(WorkSlots, LeftoverSlotIsRemovedByARunThatDoesNotWorkAhead) {
  const auto clean_run = [] { EXPECT_EQ(run_ketra(".").status, 0); };
  const auto plant_outside = [] {
    fs::create_directory("outside");
    write_file("outside/unix2dos.out", converted(day_log(2)));
  };
  struct Case {
    const char* label;
    std::function<void()> leave;  // the run of archives 1 and 2, and what is left after it
  } cases[] = {
      {"left by a run killed as it gave its work files back",
       [] {
         const auto killed = run_child({.body = [] {
           arm_fault(
               {FaultOperation::kRename, "ketra.w1/unix2dos.out", 0, 0, FaultAction::kKillBefore});
           return ketra_main({});
         }});
         ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.output;
         ASSERT_EQ(read_file("ketra.w1/unix2dos.out"),
                   converted(day_log(2) + day_log(2) + day_log(2)));
       }},
      {"a directory with an archive's copy and its log",
       [&] {
         clean_run();
         fs::create_directory("ketra.w1");
         write_file("ketra.w1/ketra.gz", gzip_member(day_log(2)));
         write_file("ketra.w1/ketra", day_log(2));
         write_file("ketra.w1/unix2dos.out", converted(day_log(2)));
         write_file("ketra.w1/ketra.tpm", kConvertedCapture);
       }},
      {"a link to a directory outside",
       [&] {
         clean_run();
         plant_outside();
         fs::create_directory_symlink(fs::absolute("outside"), "ketra.w1");
       }},
      {"a link to a file outside",
       [&] {
         clean_run();
         plant_outside();
         fs::create_symlink(fs::absolute("outside/unix2dos.out"), "ketra.w1");
       }},
      {"a plain file",
       [&] {
         clean_run();
         write_file("ketra.w1", converted(day_log(2)));
       }},
  };
  // The run after: with no new archive, and with one.
  const auto run_after = [](const std::function<void()>& leave, int days) {
    write_logs(2);
    leave();
    write_logs(days);
    return outcome_of(run_ketra("."));
  };
  for (const int days : {2, 3}) {
    RunOutcome reference;
    {
      ScopedTempDir clean;
      reference = run_after(clean_run, days);
    }
    ASSERT_EQ(reference.status, 0) << reference.output;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) +
                   (days == 2 ? ", no archive after" : ", one archive after"));
      ScopedTempDir dir;
      const RunOutcome after = run_after(c.leave, days);
      EXPECT_EQ(after.status, 0);
      EXPECT_EQ(after.output, reference.output);
      EXPECT_EQ(after.filed, reference.filed);
      EXPECT_FALSE(fs::exists(fs::symlink_status("ketra.w1")));
      if (fs::exists("outside")) {
        EXPECT_EQ(read_file("outside/unix2dos.out"), converted(day_log(2)));
      }
    }
  }
}

// A run in the test's directory, in a child of the test with the faults armed; exit status 99
// when one of them never fired.
ketra_test::RunResult run_with(const std::vector<Fault>& faults) {
  return run_child({.body = [&faults] {
    for (const Fault& fault : faults) arm_fault(fault);
    const int status = ketra_main({});
    return unfired_fault_count() == 0 ? status : 99;
  }});
}

TEST(WorkSlots, SlotThatCannotBeHadLeavesTheWorkToTheWorkingDirectory) {
  RunOutcome reference;
  {
    ScopedTempDir clean;
    write_logs(4);
    reference = outcome_of(run_ketra("."));
  }
  ASSERT_EQ(reference.status, 0) << reference.output;
  const Fault refused_listing{FaultOperation::kOpen, "ketra.w1", EACCES};
  struct Case {
    const char* label;
    bool leftover;  // a log copy left in ketra.w1
    std::vector<Fault> faults;
  } cases[] = {
      {"its making refused", false, {{FaultOperation::kMakeDirectory, "ketra.w1", EACCES}}},
      {"the copy into it refused", false, {{FaultOperation::kOpen, "ketra.w1/ketra.gz", EACCES}}},
      {"its capture file refused", false, {{FaultOperation::kOpen, "ketra.w1/ketra.tpm", EPERM}}},
      {"its work log refused", false, {{FaultOperation::kOpen, "ketra.w1/ketra", EACCES}}},
      {"its unpacked log refused", false, {{FaultOperation::kOpen, "ketra.w1/ketra", EACCES, 1}}},
      {"its converted log refused",
       false,
       {{FaultOperation::kOpen, "ketra.w1/unix2dos.out", EPERM}}},
      {"a leftover that cannot be emptied", true, {refused_listing, refused_listing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    write_logs(4);
    if (c.leftover) {
      fs::create_directory("ketra.w1");
      write_file("ketra.w1/unix2dos.out", converted(day_log(9)));
    }
    const RunOutcome run = outcome_of(run_with(c.faults));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, reference.output);
    EXPECT_EQ(run.filed, reference.filed);
    // The captures of the work that fell short are not in the run log.
    EXPECT_EQ(count_of(read_file("ketra.log"), "Datei(en) kopiert."), 4u);
    EXPECT_EQ(count_of(read_file("ketra.log"), "unix2dos: ketra -> unix2dos.out"), 4u);
    EXPECT_FALSE(fs::exists(fs::symlink_status("ketra.w1")));
  }
}

TEST(WorkSlots, NoSlotOutlivesAnEndOfTheRun) {
  struct Case {
    const char* label;
    bool path_file;
    std::vector<Fault> faults;
    int status;
  } cases[] = {
      {"a stop for want of a path file", false, {}, 2},
      {"a full disk while the slot is in use",
       true,
       {{FaultOperation::kWrite, "20060602.dls", ENOSPC}},
       1},
      {"a break while the slot is in use",
       true,
       {{FaultOperation::kWrite, "ketra.w1/ketra.gz", 0, 0, FaultAction::kTerminate}},
       130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    write_logs(4);
    if (!c.path_file) fs::remove("ketra.pfd");
    fs::create_directory("ketra.w1");
    write_file("ketra.w1/unix2dos.out", converted(day_log(9)));
    const auto result = run_with(c.faults);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status("ketra.w1")));
  }
}

// Makes `name` unchangeable even for root (chattr +i) while it lives, where the file system
// allows it.
class Immutable {
 public:
  explicit Immutable(std::string name) : name_(std::move(name)) {
    made_ = run_child({.program = {"chattr", "+i", name_}, .error = ketra_test::Stream::kNull})
                .status == 0;
  }
  ~Immutable() { release(); }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool made() const { return made_; }
  void release() {
    if (made_) run_child({.program = {"chattr", "-i", name_}});
    made_ = false;
  }

 private:
  std::string name_;
  bool made_ = false;
};

TEST(WorkSlots, UnchangeableSlotDirectoryLeavesTheWorkToTheWorkingDirectory) {
  RunOutcome reference;
  {
    ScopedTempDir clean;
    write_logs(4);
    reference = outcome_of(run_ketra("."));
  }
  ASSERT_EQ(reference.status, 0) << reference.output;
  for (const bool leftover : {false, true}) {
    SCOPED_TRACE(leftover ? "holding a log copy" : "empty");
    ScopedTempDir dir;
    write_logs(4);
    fs::create_directory("ketra.w1");
    if (leftover) write_file("ketra.w1/unix2dos.out", converted(day_log(9)));
    Immutable unchangeable("ketra.w1");
    if (!unchangeable.made()) GTEST_SKIP() << "chattr +i is not supported here";
    const RunOutcome run = outcome_of(run_ketra("."));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, reference.output);
    EXPECT_EQ(run.filed, reference.filed);
    // Changeable again, it goes with the next run.
    unchangeable.release();
    EXPECT_EQ(run_ketra(".").status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status("ketra.w1")));
  }
}

}  // namespace
}  // namespace ketra
