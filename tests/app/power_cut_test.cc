// Every archive's lines reach the day files and the error report exactly once, whatever a power
// cut keeps: a run whose power fails at any write or sync loses every byte not synced and every
// name whose directory was not synced since it changed, and the next run then leaves the files
// of a clean run. The power fails in a forked child, through the fault seam; the next run is the
// real binary.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include "archive_util.h"
#include "moment_util.h"
#include "fault/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::ArchiveCorpus;
using ketra_test::kArchiveCount;
using ketra_test::moment_label;
using ketra_test::MomentKind;
using ketra_test::MomentRun;
using ketra_test::result_files;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;

// The runs whose power fails, each of all the archives: one in an empty directory, and two
// where a clean run handled the first two archives before, so that day files, the ledger and the
// error report exist, the journal too or not (a new journal's name must reach the disk before
// the first byte it guards).
struct Start {
  const char* name;
  int handled;
  bool journal;
};
constexpr Start kStarts[] = {
    {"Empty", 0, false}, {"AfterTwo", 2, true}, {"AfterTwoWithoutJournal", 2, false}};

void PrintTo(const Start& start, std::ostream* out) { *out << start.name; }

void prepare(const ArchiveCorpus& corpus, const Start& start, const fs::path& directory) {
  corpus.prepare(directory, start.handled);
  if (!start.journal) fs::remove(directory / "ketra.jnl");
}

// (where the run starts, the operation at which the power fails)
class PowerCut : public ::testing::TestWithParam<std::tuple<Start, FaultOperation>> {
 protected:
  static void SetUpTestSuite() {
    corpus_ = new ArchiveCorpus;
    // What a clean run from each start leaves.
    for (const Start& start : kStarts) {
      const fs::path directory = fs::current_path() / start.name;
      prepare(*corpus_, start, directory);
      clean_ &= run_ketra(directory).status == 0;
      clean_ &= result_files(directory) == corpus_->files(kArchiveCount);
    }
  }
  static void TearDownTestSuite() {
    delete corpus_;
    corpus_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(corpus_->clean());
    ASSERT_TRUE(clean_);
  }

  static ArchiveCorpus* corpus_;
  // Whether every clean run left the files of a clean run of all the archives at once.
  static bool clean_;
  ScopedTempDir dir_;
};

ArchiveCorpus* PowerCut::corpus_ = nullptr;
bool PowerCut::clean_ = true;

TEST_P(PowerCut, AtEachCallTheNextRunLeavesEveryLineOnce) {
  const auto [start, operation] = GetParam();
  // Every call of the operation on any file, directories included.
  const MomentKind kind{operation, "*", 1, FaultAction::kPowerCut};
  const int moments = ketra_test::at_every_moment(
      kind, [start](const fs::path& directory) { prepare(*corpus_, start, directory); },
      [](const MomentRun& run) { EXPECT_EQ(run.result.status, 128 + SIGKILL); },
      corpus_->files(kArchiveCount));
  EXPECT_GT(moments, 0) << moment_label(kind, 0);
  RecordProperty("moments", moments);
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCut,
                         ::testing::Combine(::testing::ValuesIn(kStarts),
                                            ::testing::Values(FaultOperation::kWrite,
                                                              FaultOperation::kSync)),
                         [](const auto& run) {
                           return std::string(std::get<0>(run.param).name) +
                                  (std::get<1>(run.param) == FaultOperation::kWrite ? "AtEachWrite"
                                                                                    : "AtEachSync");
                         });

// A run of fourteen archives, from the second on recorded together with their lines written
// behind the run, each appending to the day file the one before wrote last: the power fails at
// each write and each sync of a run from an empty directory.
class PowerCutLongRun : public ::testing::TestWithParam<FaultOperation> {
 protected:
  static void SetUpTestSuite() { corpus_ = new ArchiveCorpus(10); }
  static void TearDownTestSuite() {
    delete corpus_;
    corpus_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(corpus_->clean()); }

  static ArchiveCorpus* corpus_;
  ScopedTempDir dir_;
};

ArchiveCorpus* PowerCutLongRun::corpus_ = nullptr;

TEST_P(PowerCutLongRun, AtEachCallTheNextRunLeavesEveryLineOnce) {
  const MomentKind kind{GetParam(), "*", 1, FaultAction::kPowerCut};
  const int moments = ketra_test::at_every_moment(
      kind, [](const fs::path& directory) { corpus_->prepare(directory); },
      [](const MomentRun& run) { EXPECT_EQ(run.result.status, 128 + SIGKILL); },
      corpus_->files(corpus_->count()));
  EXPECT_GT(moments, 0) << moment_label(kind, 0);
  RecordProperty("moments", moments);
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCutLongRun,
                         ::testing::Values(FaultOperation::kWrite, FaultOperation::kSync),
                         [](const auto& run) {
                           return run.param == FaultOperation::kWrite ? "AtEachWrite"
                                                                      : "AtEachSync";
                         });

// An archive that creates no file: its lines go to day files that a clean run before made, and
// that run left no journal. The journal is then the one name the archive adds to the directory,
// and only its own directory sync keeps its entry: the power fails at each sync of the run, the
// ledger's among them, which comes when the day files hold the archive's lines on disk and only
// the journal can cut them away.
TEST(PowerCutAppendingOnly, AtEachSyncTheNextRunLeavesEveryLineOnce) {
  ScopedTempDir dir;
  const fs::path first_logs = dir.path() / "first_logs";
  const fs::path logs = dir.path() / "logs";
  const std::string first_archive =
      ketra_test::gzip_member(ketra_test::log_line(17, "May", 2015, 1, "/a") +
                              ketra_test::log_line(18, "May", 2015, 2, "/a"));
  ketra_test::write_archive(first_logs / "ex0117052015.gz", first_archive);
  ketra_test::write_archive(logs / "ex0117052015.gz", first_archive);
  ketra_test::write_archive(
      logs / "ex0118052015.gz",
      ketra_test::gzip_member(ketra_test::log_line(17, "May", 2015, 3, "/b") +
                              ketra_test::log_line(18, "May", 2015, 4, "/b") +
                              ketra_test::log_line(17, "May", 2015, 5, "/b")));
  // What a clean run of both archives leaves, and the directory a clean run of the first left.
  const fs::path clean = dir.path() / "clean";
  const fs::path after_first = dir.path() / "after_first";
  for (const auto& [run, from] : {std::pair{clean, logs}, std::pair{after_first, first_logs}}) {
    fs::create_directories(run);
    ketra_test::write_file(run / "ketra.pfd", from.string() + "\r\n");
    ASSERT_EQ(run_ketra(run).status, 0);
  }
  const ketra_test::ResultFiles expected = result_files(clean);
  ASSERT_EQ(ketra_test::ledger_lines(clean), 2);
  ASSERT_TRUE(fs::exists(after_first / "20150517.dls") && fs::exists(after_first / "20150518.dls"));
  fs::remove(after_first / "ketra.jnl");

  const MomentKind kind{FaultOperation::kSync, "*", 1, FaultAction::kPowerCut};
  const int moments = ketra_test::at_every_moment(
      kind,
      [&](const fs::path& directory) {
        fs::remove_all(directory);
        fs::create_directories(directory);
        fs::copy(after_first, directory, fs::copy_options::recursive);
        ketra_test::write_file(directory / "ketra.pfd", logs.string() + "\r\n");
      },
      [](const MomentRun& run) { EXPECT_EQ(run.result.status, 128 + SIGKILL); }, expected);
  EXPECT_GT(moments, 0) << moment_label(kind, 0);
  RecordProperty("moments", moments);
}

}  // namespace
}  // namespace ketra
