// Whole runs in which several archives are worked on ahead, each in its own slot of work files:
// at the end the working directory's work files hold what the archives' commands, run one after
// the other there, would have left, and no slot is left behind, nor followed out of the
// directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive_util.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::gzip_member;
using ketra_test::log_line;
using ketra_test::read_file;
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

}  // namespace
}  // namespace ketra
