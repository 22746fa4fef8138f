// Every archive's lines reach the day files and the error report exactly once, whatever ends a
// run: a run killed (SIGKILL) or sent SIGTERM at each moment of a given kind, then run again,
// leaves the files of a clean run. The run meets its end in a forked child, through the fault
// seam; the next run is the real binary.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "moment_util.h"
#include "fault/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::ArchiveCorpus;
using ketra_test::kArchiveCount;
using ketra_test::kNotFired;
using ketra_test::ledger_lines;
using ketra_test::moment_label;
using ketra_test::MomentKind;
using ketra_test::MomentRun;
using ketra_test::read_file;
using ketra_test::result_files;
using ketra_test::run_ketra;
using ketra_test::run_meeting_fault;
using ketra_test::ScopedTempDir;

class ExactlyOnce : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { corpus_ = new ArchiveCorpus; }
  static void TearDownTestSuite() {
    delete corpus_;
    corpus_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(corpus_->clean()); }

  // The moments of `kind`, each run in a fresh directory for all the archives.
  static int at_every_moment(const MomentKind& kind,
                             const std::function<void(const MomentRun&)>& check_left) {
    return ketra_test::at_every_moment(
        kind, [](const fs::path& directory) { corpus_->prepare(directory); }, check_left,
        corpus_->files(kArchiveCount));
  }

  static ArchiveCorpus* corpus_;
  ScopedTempDir dir_;
};

ArchiveCorpus* ExactlyOnce::corpus_ = nullptr;

// The moments of a run that are met with `action`: every write of each file that holds lines,
// ketra.fpr, the ledger and the journal; every sync and every truncation; every `stride`th write
// of all, for the work files, the run log and the commands that write them.
std::vector<MomentKind> moments_met_with(FaultAction action, int stride) {
  std::vector<MomentKind> kinds;
  for (const char* file : {"20150517.dls", "20150518.dls", "20150519.dls", "20150520.dls",
                           "ketra.err", "ketra.fpr", "ketra.shn", "ketra.jnl"}) {
    kinds.push_back({FaultOperation::kWrite, file, 1, action});
  }
  kinds.push_back({FaultOperation::kSync, "*", 1, action});
  kinds.push_back({FaultOperation::kTruncate, "*", 1, action});
  kinds.push_back({FaultOperation::kWrite, "*", stride, action});
  return kinds;
}

TEST_F(ExactlyOnce, AKilledRunAndTheNextLeaveEveryLineOnce) {
  for (const FaultAction action : {FaultAction::kKillBefore, FaultAction::kKillAfter}) {
    for (const MomentKind& kind : moments_met_with(action, 7)) {
      const int moments = at_every_moment(
          kind, [](const MomentRun& run) { EXPECT_EQ(run.result.status, 128 + SIGKILL); });
      EXPECT_GT(moments, 0) << moment_label(kind, 0);
    }
  }
}

TEST_F(ExactlyOnce, ARunEndedBySigtermLeavesWholeArchivesOnly) {
  // Every write of all: a signal that cuts a command short must still end the run as a break.
  for (const MomentKind& kind : moments_met_with(FaultAction::kTerminate, 1)) {
    const int moments = at_every_moment(kind, [](const MomentRun& run) {
      // A signal that comes while the ending closes the files finds no statement left.
      EXPECT_TRUE(run.result.status == 130 || run.result.status == 0) << run.result.status;
      // Put back inside the run: the archives recorded are there whole, and nothing else.
      const int recorded = ledger_lines(run.directory);
      ASSERT_LE(recorded, kArchiveCount);
      EXPECT_EQ(result_files(run.directory), corpus_->files(recorded));
      EXPECT_EQ(read_file(run.directory / "ketra.jnl"), "");
    });
    EXPECT_GT(moments, 0) << moment_label(kind, 0);
  }
}

TEST_F(ExactlyOnce, ARunKilledWhilePuttingBackIsPutBackByTheNext) {
  // The first run is killed in the second archive's line loop, after a full buffer of its day
  // reached the day file.
  const Fault in_line_loop{FaultOperation::kWrite, "20150518.dls", 0, 5, FaultAction::kKillAfter};
  const fs::path work = fs::current_path() / "work";
  for (const FaultAction action : {FaultAction::kKillBefore, FaultAction::kKillAfter}) {
    for (int passes = 0;; ++passes) {
      SCOPED_TRACE(passes);
      corpus_->prepare(work);
      const auto killed = ketra_test::run_child(
          {.body = [&] { return run_meeting_fault(in_line_loop); }, .directory = work});
      ASSERT_EQ(killed.status, 128 + SIGKILL);
      // The journal may still hold the first archive's entry, recorded behind the second.
      ASSERT_NE(read_file(work / "ketra.jnl").find("ex0118052015.gz\r\n"), std::string::npos);
      // The next run is killed at one of its truncations: while it puts the files back, or
      // later, when it empties the journal of an archive it recorded.
      const Fault truncation{FaultOperation::kTruncate, "*", 0, passes, action};
      const auto replay = ketra_test::run_child(
          {.body = [&] { return run_meeting_fault(truncation); }, .directory = work});
      if (replay.status == kNotFired) {
        EXPECT_GT(passes, 2);
        break;
      }
      EXPECT_EQ(replay.status, 128 + SIGKILL);
      const auto last = run_ketra(work);
      EXPECT_EQ(last.status, 0) << last.output;
      EXPECT_EQ(result_files(work), corpus_->files(kArchiveCount));
    }
  }
}

}  // namespace
}  // namespace ketra
