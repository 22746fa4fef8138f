// Whole runs over state files as a hand or a crash can leave them: a ledger whose last name has
// no line end, and journals that name files no archive writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_util.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::december_archive;
using ketra_test::read_file;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::write_archive;
using ketra_test::write_file;

// Three archives of December 2015, one day each, in logs/; `lines` lines in the archive of day
// 17 + i.
void write_three_archives() {
  write_file("ketra.pfd", "logs\r\n");
  for (int i = 0; i < 3; ++i) {
    write_archive("logs/acc_" + std::to_string(17 + i) + "122015.gz",
                  december_archive(17 + i, "/day", 2 + i));
  }
}

// A journal line naming the working directory, a directory, the path file or the run log is
// passed over: the run goes on, puts back the day file the journal names after it, touches none
// of them, and files the archive the journal names.
TEST(StateFiles, JournalLinesNamingFilesNoArchiveWritesArePassedOver) {
  for (const std::string named : {".", "sub", "ketra.pfd", "ketra.log"}) {
    SCOPED_TRACE(named);
    ScopedTempDir dir;
    write_three_archives();
    fs::create_directory("sub");
    write_file("sub/x", "kept");
    write_file("ketra.log", "old log\r\n");
    write_file("ketra.shn", crlf_lines({"acc_17122015.gz", "acc_18122015.gz"}));
    ASSERT_EQ(run_ketra(dir.path()).status, 0);
    const std::string day19 = read_file("20151219.dls");
    // A run cut short while acc_19 was filed; its journal also names `named`.
    write_file("ketra.shn", crlf_lines({"acc_17122015.gz", "acc_18122015.gz"}));
    write_file("20151219.dls", day19 + "cut short");
    write_file("ketra.jnl", crlf_lines({"acc_19122015.gz", "34 ketra.shn", "0 " + named,
                                        std::to_string(day19.size()) + " 20151219.dls"}));
    const std::string log_before = read_file("ketra.log");
    const auto result = run_ketra(dir.path());
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file("20151219.dls"), day19 + day19) << "put back, then filed";
    EXPECT_EQ(read_file("ketra.shn"),
              crlf_lines({"acc_17122015.gz", "acc_18122015.gz", "acc_19122015.gz"}));
    EXPECT_EQ(read_file("ketra.pfd"), "logs\r\n");
    EXPECT_EQ(read_file("ketra.log").rfind(log_before, 0), 0u);
    EXPECT_EQ(read_file("sub/x"), "kept");
    EXPECT_EQ(read_file("ketra.jnl"), "");
  }
}

}  // namespace
}  // namespace ketra
