// The logrotate example for ketra's own growing files, run by the real logrotate: it rotates the
// run log, the error report and the console capture, and nothing else, leaves ketra to make
// them anew, and rotates nothing while a run holds the directory or a journal waits.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive_util.h"
#include "probe_util.h"
#include "run_util.h"
#include "shipped/shipped_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::read_file;
using ketra_test::replace_all;
using ketra_test::run_child;
using ketra_test::ScopedTempDir;
using ketra_test::Stream;
using ketra_test::write_file;

// The shipped snippet for a working directory `work`, rotated as the user running the test.
std::string snippet_for(const fs::path& work) {
  const std::string user = getpwuid(geteuid())->pw_name;
  const std::string group = getgrgid(getegid())->gr_name;
  return replace_all(
      replace_all(read_file(ketra_test::kConfigured / "examples/logrotate/ketra"),
                  "su ketra ketra\n", "su " + user + " " + group + "\n"),
      "/var/lib/ketra", work.string());
}

// Runs logrotate, forced, on the snippet; its status, with what it printed.
ketra_test::RunResult rotate(const fs::path& config) {
  return run_child({.program = {"logrotate", "--force", "--state",
                                (config.parent_path() / "state").string(), config.string()},
                    .error = Stream::kPipe});
}

TEST(LogrotateExample, RotatesKetrasGrowingFilesWhenNoRunWorks) {
  if (const auto why = ketra_test::tool_unavailable("logrotate", "--version", "logrotate")) {
    GTEST_SKIP() << *why;
  }
  ScopedTempDir dir;
  const fs::path work = dir.path() / "work";
  fs::create_directory(work);
  write_file("ketra-logrotate", snippet_for(work));
  ketra_test::write_archive("logs/ex0101122015.gz", ketra_test::december_archive(1, "/a"));
  write_file(work / "ketra.pfd", (dir.path() / "logs").string() + "\n");
  const auto first = ketra_test::run_ketra(work);
  ASSERT_EQ(first.status, 0) << first.output;
  write_file(work / "console.txt", first.output);
  write_file(work / "ketra.err", "a record\r\n");
  const std::string run_log = read_file(work / "ketra.log");
  const std::string day_file = read_file(work / "20151201.dls");
  const std::string ledger = read_file(work / "ketra.shn");

  // While a run holds the directory's lock, and while a journal waits for the next run's
  // replay, nothing is rotated.
  {
    const int lock = open(work.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    EXPECT_NE(rotate("ketra-logrotate").status, 0);
    close(lock);
  }
  write_file(work / "ketra.jnl", "ex0101122015.gz\r\n");
  EXPECT_NE(rotate("ketra-logrotate").status, 0);
  EXPECT_EQ(read_file(work / "ketra.log"), run_log);
  EXPECT_FALSE(fs::exists(work / "ketra.log.1"));
  write_file(work / "ketra.jnl", "");

  const auto rotated = rotate("ketra-logrotate");
  EXPECT_EQ(rotated.status, 0) << rotated.output;
  EXPECT_EQ(read_file(work / "ketra.log.1"), run_log);
  EXPECT_EQ(read_file(work / "ketra.err.1"), "a record\r\n");
  EXPECT_EQ(read_file(work / "console.txt.1"), first.output);
  for (const char* name : {"ketra.log", "ketra.err", "console.txt"}) {
    EXPECT_FALSE(fs::exists(work / name)) << name;
  }
  // The day files, the ledger and the other state files stay as they were.
  EXPECT_EQ(read_file(work / "20151201.dls"), day_file);
  EXPECT_EQ(read_file(work / "ketra.shn"), ledger);
  EXPECT_TRUE(fs::exists(work / "ketra.fpr"));

  // The next run makes its run log anew; the next rotation compresses the one before.
  ketra_test::write_archive("logs/ex0202122015.gz", ketra_test::december_archive(2, "/b"));
  ASSERT_EQ(ketra_test::run_ketra(work).status, 0);
  EXPECT_TRUE(fs::exists(work / "ketra.log"));
  EXPECT_FALSE(fs::exists(work / "ketra.err"));
  EXPECT_EQ(rotate("ketra-logrotate").status, 0);
  EXPECT_TRUE(fs::exists(work / "ketra.log.1"));
  const auto unpacked =
      run_child({.program = {"gzip", "-dc", (work / "ketra.log.2.gz").string()}});
  EXPECT_EQ(unpacked.output, run_log);
  EXPECT_EQ(read_file(work / "ketra.shn"), ledger + "ex0202122015.gz\r\n");
}

}  // namespace
