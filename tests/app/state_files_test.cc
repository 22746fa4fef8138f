// Whole runs over state files as a hand or a crash can leave them: a ledger whose last name has
// no line end, and journals that name files no archive writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "archive_util.h"
#include "fault_run_util.h"
#include "fault/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::december_archive;
using ketra_test::read_file;
using ketra_test::count_of;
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

// A ledger whose last name has no line end, as a hand edit leaves it: the next name gets a line
// of its own, so that the next run files neither the archive marked done by hand nor the one
// just filed again.
TEST(StateFiles, LedgerWithoutAFinalLineEndGetsOneBeforeTheNextName) {
  for (const std::string ending : {"", "\x1a"}) {
    SCOPED_TRACE(ending.size());
    ScopedTempDir dir;
    write_three_archives();
    const std::string typed = "acc_17122015.gz\r\nacc_18122015.gz";
    write_file("ketra.shn", typed + ending);
    const auto first = run_ketra(dir.path());
    EXPECT_EQ(first.status, 0);
    const std::string filed = typed + "\r\nacc_19122015.gz\r\n";
    EXPECT_EQ(read_file("ketra.shn"), filed);
    EXPECT_FALSE(fs::exists("20151217.dls"));
    EXPECT_FALSE(fs::exists("20151218.dls"));
    const std::string day19 = read_file("20151219.dls");
    EXPECT_EQ(count_of(day19, "\n"), 4u);

    const auto second = run_ketra(dir.path());
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.output.find("Dateien: 0 "), std::string::npos) << second.output;
    EXPECT_EQ(read_file("ketra.shn"), filed);
    EXPECT_EQ(read_file("20151219.dls"), day19);
    EXPECT_FALSE(fs::exists("20151217.dls"));
  }
}

// The line end goes with the first record: a run that fails on a later ledger line puts the
// ledger back to the end of the records before it, the line end kept with them; one that fails
// on the first puts it back as it was typed.
TEST(StateFiles, RollbackAfterTheAddedLineEndCutsBackRight) {
  const std::string typed = "acc_17122015.gz";
  const struct {
    int ledger_writes;  // ledger writes that go through before one fails
    std::string ledger_after;
  } cases[] = {
      {0, typed},
      {1, typed + "\r\nacc_18122015.gz\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ledger_writes);
    ScopedTempDir dir;
    write_three_archives();
    write_file("ketra.shn", typed);
    const auto failed = ketra_test::run_with_faults(
        {{FaultOperation::kWrite, "ketra.shn", ENOSPC, c.ledger_writes}});
    EXPECT_EQ(failed.status, 1);
    const std::string ending = ketra_test::termination_text(kErrDiskFull);
    EXPECT_TRUE(ketra_test::mask_code_locations(failed.output).ends_with(ending));
    EXPECT_EQ(read_file("ketra.shn"), c.ledger_after);
    EXPECT_EQ(read_file("ketra.jnl"), "");
    const auto again = run_ketra(dir.path());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(read_file("ketra.shn"), typed + "\r\nacc_18122015.gz\r\nacc_19122015.gz\r\n");
    EXPECT_EQ(count_of(read_file("20151218.dls"), "\n"), 3u);
    EXPECT_EQ(count_of(read_file("20151219.dls"), "\n"), 4u);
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
