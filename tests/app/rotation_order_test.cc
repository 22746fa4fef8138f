// Whole runs over archives whose names carry no date in characters 5 to 12: ordered by their
// modification times, as logrotate's numbered and dated names need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_util.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::december_archive;
using ketra_test::local_time;
using ketra_test::read_file;
using ketra_test::count_of;
using ketra_test::line_count;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::set_mtime;
using ketra_test::write_archive;
using ketra_test::write_file;

// A Debian log directory as logrotate leaves it: access.log.1.gz newest, access.log.14.gz
// oldest, each of one day, their times those of the rotations. The scrambled order of the
// characters 5 to 12 would split days and count one twice; by time, each day comes once, in
// order.
TEST(ArchiveOrder, NumberedRotationsOldestFirst) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  std::vector<std::string> oldest_first;
  for (int number = 14; number >= 1; --number) {
    const std::string name = "access.log." + std::to_string(number) + ".gz";
    const int day = 15 - number;
    write_archive("logs/" + name, december_archive(day, "/n" + std::to_string(number), 3));
    set_mtime("logs/" + name, local_time(2015, 12, day + 1, 6, 25));
    oldest_first.push_back(name);
  }
  const auto result = run_ketra(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines(oldest_first));
  for (const std::string& name : oldest_first) {
    EXPECT_EQ(count_of(result.output, name), 1u) << name;
  }
  for (std::size_t i = 1; i < oldest_first.size(); ++i) {
    EXPECT_LT(result.output.find(oldest_first[i - 1]), result.output.find(oldest_first[i]));
  }
  // Each day's summary comes once: no day is opened twice.
  EXPECT_EQ(count_of(result.output, " mit 3 Eintraegen."), 14u) << result.output;
  for (int day = 1; day <= 14; ++day) {
    char file[32];
    std::snprintf(file, sizeof file, "201512%02d.dls", day);
    EXPECT_EQ(line_count(file), 3u) << file;
  }
}

// Dated names of logrotate's dateext carry no date in characters 5 to 12: their times order
// them, here against their names, and among names that carry a date.
TEST(ArchiveOrder, DatedNamesByModificationTime) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/access.log-20151215.gz", december_archive(15, "/a"));
  write_archive("logs/access.log-20151216.gz", december_archive(16, "/b"));
  write_archive("logs/access.log-20151217.gz", december_archive(17, "/c"));
  write_archive("logs/ex0116122015.gz", december_archive(16, "/d"));
  set_mtime("logs/access.log-20151215.gz", local_time(2015, 12, 18, 6, 25));
  set_mtime("logs/access.log-20151216.gz", local_time(2015, 12, 17, 6, 25));
  set_mtime("logs/access.log-20151217.gz", local_time(2015, 12, 16, 6, 25));
  const auto result = run_ketra(dir.path());
  EXPECT_EQ(result.status, 0);
  // "20151216062500access..." comes before "20151216ex01...", as the key and name compare.
  EXPECT_EQ(read_file("ketra.shn"),
            crlf_lines({"access.log-20151217.gz", "ex0116122015.gz", "access.log-20151216.gz",
                        "access.log-20151215.gz"}));
}

}  // namespace
}  // namespace ketra
