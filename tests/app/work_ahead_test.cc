// Whole runs in which the next archive is copied and unpacked while the lines of the one before
// are filed: a damaged archive found in that work leaves nothing behind, and a run that ends
// during an archive's line loop leaves no trace of the work done ahead in the run log.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "archive_util.h"
#include "fault/fault_seam.h"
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

const std::string kGood = "ex0101062006.gz";
const std::string kSecond = "ex0102062006.gz";
const std::string kDamagedNotice =
    " nicht verarbeitet: Archiv besch\x84"
    "digt oder unvollst\x84"
    "ndig.";

// `count` lines of day `day` of June 2006, each path long enough to make the log large.
std::string june_log(int day, int count) {
  std::string log;
  for (int i = 0; i < count; ++i) {
    log += log_line(day, "Jun", 2006, i % 86400,
                    "/" + std::string(100, static_cast<char>('a' + i % 26)));
  }
  return log;
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The day file of a clean run of the good archive alone.
std::string good_day_file(const std::string& good_log) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/" + kGood, gzip_member(good_log));
  EXPECT_EQ(run_ketra(dir.path()).status, 0);
  return read_file("20060601.dls");
}

TEST(WorkAhead, DamagedArchiveAfterAGoodOneLeavesNothingBehind) {
  const std::string good_log = june_log(1, 3000);
  const std::string second_log = june_log(2, 20000);
  const std::string whole = gzip_member(second_log);
  std::string bad_check = whole;
  bad_check[bad_check.size() - 8] ^= 0x55;  // the CRC-32 of the trailer
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"cut short inside its member", whole.substr(0, whole.size() / 2)},
      {"a wrong check value", bad_check},
      {"not gzip", second_log},
  };
  const std::string reference = good_day_file(good_log);
  ASSERT_FALSE(reference.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    write_archive("logs/" + kGood, gzip_member(good_log));
    write_archive("logs/" + kSecond, c.bytes);

    const auto result = run_ketra(dir.path());
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_NE(result.output.find(kSecond + kDamagedNotice + "\r\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(read_file("ketra.shn"), kGood + "\r\n");
    EXPECT_EQ(read_file("20060601.dls"), reference) << "the good archive filed whole";
    EXPECT_EQ(read_file("20060602.dls"), "") << "nothing of the damaged archive";
    EXPECT_EQ(read_file("ketra.err"), "KETRA Datei nicht verarbeitet:\r\nGZ: " + kSecond + "\r\n");
    EXPECT_EQ(read_file("ketra.jnl"), "");
    EXPECT_FALSE(fs::exists("ketra")) << "no unpacked part of the damaged archive";
    // Both copies and the good archive's conversion, each in its place.
    const std::string log = read_file("ketra.log");
    EXPECT_EQ(occurrences(log, "Datei(en) kopiert."), 2u) << log;
    EXPECT_EQ(occurrences(log, "unix2dos: ketra -> unix2dos.out"), 1u) << log;

    // Made whole, the archive is handled by the next run.
    write_archive("logs/" + kSecond, whole);
    const auto next = run_ketra(dir.path());
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(read_file("ketra.shn"), kGood + "\r\n" + kSecond + "\r\n");
    EXPECT_EQ(read_file("20060601.dls"), reference);
    EXPECT_EQ(occurrences(read_file("20060602.dls"), "\r\n"), 20000u);
  }
}

// A SIGTERM at the second write of the first, large archive's day file, while its lines are
// filed and the next archive's work, begun beside it, is done.
int run_ended_in_the_first_line_loop() {
  arm_fault({FaultOperation::kWrite, "20060601.dls", 0, 1, FaultAction::kTerminate});
  const int status = ketra_main({});
  return unfired_fault_count() == 0 ? status : 99;
}

TEST(WorkAhead, BreakDuringALineLoopLeavesNoCaptureOfTheNextArchive) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/" + kGood, gzip_member(june_log(1, 60000)));
  write_archive("logs/" + kSecond, gzip_member(june_log(2, 10)));

  const auto result = ketra_test::run_in_child(run_ended_in_the_first_line_loop);
  ASSERT_EQ(result.status, 130) << result.output;
  const std::string log = read_file("ketra.log");
  // The run log holds the first archive's captures alone: one copy, one conversion, no end.
  EXPECT_EQ(occurrences(log, "Datei(en) kopiert."), 1u) << log;
  EXPECT_EQ(occurrences(log, "unix2dos:"), 1u) << log;
  EXPECT_EQ(occurrences(log, "End "), 0u) << log;
  EXPECT_EQ(read_file("20060602.dls"), "");
  EXPECT_EQ(read_file("ketra.jnl"), "");
  // The first archive is whole or absent, as its ledger line says.
  const std::string ledger = read_file("ketra.shn");
  const bool recorded = ledger == kGood + "\r\n";
  EXPECT_TRUE(recorded || ledger.empty()) << ledger;
  EXPECT_EQ(occurrences(read_file("20060601.dls"), "\r\n"), recorded ? 60000u : 0u);

  const auto next = run_ketra(dir.path());
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_EQ(read_file("ketra.shn"), kGood + "\r\n" + kSecond + "\r\n");
  EXPECT_EQ(occurrences(read_file("20060601.dls"), "\r\n"), 60000u);
  EXPECT_EQ(occurrences(read_file("20060602.dls"), "\r\n"), 10u);
}

}  // namespace
}  // namespace ketra
