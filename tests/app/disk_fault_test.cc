// Whole runs on a failing disk: a day file, the fingerprint line or the ledger line that cannot
// be written or put on disk ends the run with the error's text and status 1, the archives before
// it recorded and the one in hand put back; once the disk is well again, the next run handles
// that archive once.
// The failing run happens in a forked child with the faults armed there.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_util.h"
#include "fault_run_util.h"
#include "moment_util.h"
#include "fault/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

using ketra_test::crlf_lines;
using ketra_test::FaultEndingCase;
using ketra_test::fingerprint_of;
using ketra_test::gzip_member;
using ketra_test::log_line;
using ketra_test::mask_code_locations;
using ketra_test::read_file;
using ketra_test::run_with_faults;
using ketra_test::termination_text;
using ketra_test::write_archive;
using ketra_test::write_file;

const std::string kBanner = ketra_test::banner_lines();
// The console up to the day of the second archive, whose handling meets the fault.
const std::string kBeforeFault =
    kBanner +
    crlf_lines({"", "Der Pfad zu den Daten lautet: ", "logs\\", "Dateien: 2 ", "ex0117052015.gz"}) +
    "20150517ex0118052015.gz\r\n mit 1 Eintraegen.\r\n20150518";
const std::string kFirstRecorded = "ex0117052015.gz\r\n";

// Archives of one log line each, for 17 and 18 May 2015 (and the days up to `last_day`).
void make_log_directory(int last_day = 18) {
  write_file("ketra.pfd", "logs\r\n");
  for (int day = 17; day <= last_day; ++day) {
    write_archive("logs/ex01" + std::to_string(day) + "052015.gz",
                  gzip_member(log_line(day, "May", 2015, 60 + day, "/p")));
  }
}

// The day files of a run without faults.
struct DayFiles {
  std::string first;   // 20150517.dls
  std::string second;  // 20150518.dls
};

DayFiles day_files_without_faults() {
  ketra_test::ScopedTempDir dir;
  make_log_directory();
  EXPECT_EQ(run_with_faults({}).status, 0);
  return {read_file("20150517.dls"), read_file("20150518.dls")};
}

TEST(DiskFault, DayFileOrLedgerThatCannotBeWrittenEndsTheRun) {
  const DayFiles reference = day_files_without_faults();
  ASSERT_FALSE(reference.second.empty());
  // A day file of the archive in hand that must never be written to: a kill waits at its first
  // write, so that a byte that reached it is seen though the rollback would cut it away.
  const Fault day_file_never_written{FaultOperation::kWrite, "20150518.dls", EIO, 0,
                                     FaultAction::kKillBefore};
  const FaultEndingCase cases[] = {
      {"day file written, disk full",
       {{FaultOperation::kWrite, "20150518.dls", ENOSPC, 0}},
       kErrDiskFull},
      {"day file synced, I/O error",
       {{FaultOperation::kSync, "20150518.dls", EIO, 0}},
       kErrDeviceIo},
      {"day file synced, disk full",
       {{FaultOperation::kSync, "20150518.dls", ENOSPC, 0}},
       kErrDiskFull},
      {"ledger line written, disk full",
       {{FaultOperation::kWrite, "ketra.shn", ENOSPC, 1}},
       kErrDiskFull},
      // The line reached the file before its sync failed: it is cut away with the day's lines.
      {"ledger line synced, disk full",
       {{FaultOperation::kSync, "ketra.shn", ENOSPC, 1}},
       kErrDiskFull},
      {"fingerprint line written, disk full",
       {{FaultOperation::kWrite, "ketra.fpr", ENOSPC, 1}},
       kErrDiskFull},
      {"fingerprint line synced, I/O error",
       {{FaultOperation::kSync, "ketra.fpr", EIO, 1}},
       kErrDeviceIo},
      {"journal written, disk full",
       {{FaultOperation::kWrite, "ketra.jnl", ENOSPC, 1}},
       kErrDiskFull},
      {"journal synced, I/O error", {{FaultOperation::kSync, "ketra.jnl", EIO, 1}}, kErrDeviceIo},
      // A day file gets no byte of an archive before the journal's notes of it are on disk.
      {"journal synced, I/O error; the day file untouched",
       {{FaultOperation::kSync, "ketra.jnl", EIO, 1}, day_file_never_written},
       kErrDeviceIo},
  };
  for (const FaultEndingCase& c : cases) {
    ketra_test::ScopedTempDir dir;
    make_log_directory();
    const std::string fingerprints =
        fingerprint_of(read_file("logs/ex0117052015.gz")) + " ex0117052015.gz\r\n";
    const auto result = run_with_faults(c.faults);
    EXPECT_EQ(result.status, 1) << c.label;
    EXPECT_EQ(mask_code_locations(result.output), kBeforeFault + termination_text(c.number))
        << c.label;
    EXPECT_EQ(read_file("ketra.shn"), kFirstRecorded) << c.label;
    EXPECT_EQ(read_file("ketra.fpr"), fingerprints) << c.label;
    EXPECT_EQ(read_file("20150517.dls"), reference.first) << c.label;
    EXPECT_EQ(read_file("20150518.dls"), "") << c.label << ": the archive in hand put back";

    const auto next = ketra_test::run_ketra(dir.path());
    EXPECT_EQ(next.status, 0) << c.label << "\n" << next.output;
    EXPECT_EQ(read_file("ketra.shn"), kFirstRecorded + "ex0118052015.gz\r\n") << c.label;
    EXPECT_EQ(
        read_file("ketra.fpr"),
        fingerprints + fingerprint_of(read_file("logs/ex0118052015.gz")) + " ex0118052015.gz\r\n")
        << c.label;
    EXPECT_EQ(read_file("20150517.dls"), reference.first) << c.label;
    EXPECT_EQ(read_file("20150518.dls"), reference.second) << c.label << ": every line once";
  }
}

// The first archive's record fails behind the run, while the archives after it are handled: the
// run ends with the error, nothing recorded and every day file put back; the next run handles
// every archive once.
TEST(DiskFault, ARecordThatFailsBehindTheRunPutsBackEveryArchiveAfterIt) {
  const char* const days[] = {"20150517.dls", "20150518.dls", "20150519.dls", "20150520.dls"};
  std::vector<std::string> clean;
  {
    ketra_test::ScopedTempDir dir;
    make_log_directory(20);
    ASSERT_EQ(ketra_test::run_ketra(dir.path()).status, 0);
    for (const char* name : days) {
      clean.push_back(read_file(name));
    }
  }
  const FaultEndingCase cases[] = {
      {"day file synced", {{FaultOperation::kSync, "20150517.dls", EIO, 0}}, kErrDeviceIo},
      {"ledger line synced", {{FaultOperation::kSync, "ketra.shn", ENOSPC, 0}}, kErrDiskFull},
  };
  for (const FaultEndingCase& c : cases) {
    SCOPED_TRACE(c.label);
    ketra_test::ScopedTempDir dir;
    make_log_directory(20);
    const auto result = run_with_faults(c.faults);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(mask_code_locations(result.output).ends_with(termination_text(c.number)))
        << result.output;
    EXPECT_EQ(read_file("ketra.shn"), "");
    EXPECT_EQ(read_file("ketra.jnl"), "");
    for (const char* name : days) {
      EXPECT_EQ(read_file(name), "") << name << ": put back, or never made";
    }

    const auto next = ketra_test::run_ketra(dir.path());
    EXPECT_EQ(next.status, 0) << next.output;
    std::vector<std::string> after;
    for (const char* name : days) {
      after.push_back(read_file(name));
    }
    EXPECT_EQ(after, clean) << "every line once";
  }
}

// Runs of fourteen archives, 17 to 30 May, a day file each: from the second on, their lines are
// written behind the run.
constexpr int kLastDay = 30;

std::string day_file_name(int day) { return "201505" + std::to_string(day) + ".dls"; }

// The day files of the fourteen archives in the working directory, from 17 May on.
std::vector<std::string> day_files() {
  std::vector<std::string> files;
  for (int day = 17; day <= kLastDay; ++day) files.push_back(read_file(day_file_name(day)));
  return files;
}

std::vector<std::string> day_files_of_a_clean_run() {
  ketra_test::ScopedTempDir dir;
  make_log_directory(kLastDay);
  EXPECT_EQ(ketra_test::run_ketra(dir.path()).status, 0);
  return day_files();
}

// A full disk met by a day file's lines written behind the run (from the second archive on): the
// run ends with the error, the archives before the failing one's batch recorded, it and every
// archive after it put back; the next run handles those once.
TEST(DiskFault, ADayFileWrittenBehindTheRunThatFillsTheDiskEndsTheRun) {
  const std::vector<std::string> clean = day_files_of_a_clean_run();
  ketra_test::ScopedTempDir dir;
  make_log_directory(kLastDay);
  // The eleventh archive's.
  const auto result = run_with_faults({{FaultOperation::kWrite, "20150527.dls", ENOSPC, 0}});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(mask_code_locations(result.output).ends_with(termination_text(kErrDiskFull)))
      << result.output;
  const std::string ledger = read_file("ketra.shn");
  std::string expected_ledger;
  int recorded = 0;
  for (int day = 17; day <= kLastDay; ++day) {
    const std::string line = "ex01" + std::to_string(day) + "052015.gz\r\n";
    if (!ledger.starts_with(expected_ledger + line)) break;
    expected_ledger += line;
    ++recorded;
  }
  EXPECT_EQ(ledger, expected_ledger) << "whole lines in order";
  // The first archive is recorded alone before the second is handed over; the eleventh's batch
  // is not recorded.
  EXPECT_GE(recorded, 1);
  EXPECT_LE(recorded, 10);
  EXPECT_EQ(read_file("ketra.jnl"), "");
  for (int day = 17; day <= kLastDay; ++day) {
    EXPECT_EQ(read_file(day_file_name(day)), day - 17 < recorded ? clean[day - 17] : "") << day;
  }

  const auto next = ketra_test::run_ketra(dir.path());
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_EQ(day_files(), clean) << "every line once";
}

// The first archive of a run syncs the journal once, as its note goes on disk before its day
// file's first byte; every later sync fails.
std::vector<Fault> journal_syncs_failing_after_the_first_note() {
  return std::vector<Fault>(16, {FaultOperation::kSync, "ketra.jnl", EIO, 1});
}

// The journal's sync fails from the second archive on, the first whose lines are written behind
// the run: a byte held for a day file is written only once the note of the file's length is on
// disk, so no byte of those archives reaches their day files, and the failure ends the run. At
// most the first archive is recorded (its record may need a sync of the journal's last lines),
// the rest put back; the next run handles those once.
TEST(DiskFault, AJournalNotOnDiskKeepsTheBytesHeldBehindTheRunFromTheirDayFiles) {
  const std::vector<std::string> clean = day_files_of_a_clean_run();
  const std::vector<Fault> journal_not_synced = journal_syncs_failing_after_the_first_note();
  std::vector<Fault> second_day_file_untouched = journal_not_synced;
  // A kill waits at the first write of the second archive's day file, so that a byte that
  // reached it is seen though the rollback would cut it away.
  second_day_file_untouched.push_back(
      {FaultOperation::kWrite, day_file_name(18), 0, 0, FaultAction::kKillBefore});
  const FaultEndingCase cases[] = {
      {"journal not synced", journal_not_synced, kErrDeviceIo},
      {"journal not synced; the second day file untouched", second_day_file_untouched,
       kErrDeviceIo},
  };
  const std::string first = "ex0117052015.gz\r\n";
  for (const FaultEndingCase& c : cases) {
    SCOPED_TRACE(c.label);
    ketra_test::ScopedTempDir dir;
    make_log_directory(kLastDay);
    const auto result = run_with_faults(c.faults);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(mask_code_locations(result.output).ends_with(termination_text(c.number)))
        << result.output;
    const std::string ledger = read_file("ketra.shn");
    EXPECT_TRUE(ledger.empty() || ledger == first) << ledger;
    EXPECT_EQ(read_file("ketra.jnl"), "");
    for (int day = 17; day <= kLastDay; ++day) {
      const bool recorded = day == 17 && !ledger.empty();
      EXPECT_EQ(read_file(day_file_name(day)), recorded ? clean[day - 17] : "") << day;
    }

    const auto next = ketra_test::run_ketra(dir.path());
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(day_files(), clean) << "every line once";
  }
}

// The same, with the power failing at each truncation of the run, those of the rollback among
// them: as no byte of the archives put back reached the disk before their notes, the next run
// leaves every line once.
TEST(DiskFault, AJournalNotOnDiskAndAPowerCutWhilePuttingBackLeaveEveryLineOnce) {
  const std::vector<std::string> clean = day_files_of_a_clean_run();
  int moments = 0;
  for (;; ++moments) {
    SCOPED_TRACE("power cut at truncation " + std::to_string(moments + 1));
    ketra_test::ScopedTempDir dir;
    make_log_directory(kLastDay);
    std::vector<Fault> faults = journal_syncs_failing_after_the_first_note();
    faults.push_back({FaultOperation::kTruncate, "*", 0, moments, FaultAction::kPowerCut});
    const auto result = run_with_faults(faults);
    // No truncation left: the run ended with the failure.
    if (result.status == 1) break;
    ASSERT_EQ(result.status, 128 + SIGKILL) << result.output;

    const auto next = ketra_test::run_ketra(dir.path());
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(day_files(), clean) << "every line once";
    EXPECT_EQ(ketra_test::ledger_lines(dir.path()), kLastDay - 16) << "fourteen archives";
  }
  EXPECT_GT(moments, 0);
  RecordProperty("moments", moments);
}

}  // namespace
}  // namespace ketra
