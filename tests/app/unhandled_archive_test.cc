// Whole runs with an archive that cannot be handled: damaged, cut short, not gzip, unreadable,
// gone by the time it is copied, or named too long for the copy command. Such an archive is
// reported, not recorded, gives no line, and the run goes on and ends with status 3; made whole,
// it is handled by the next run. A work file that cannot be written instead ends the run with
// the error. Faults go through the seam in a forked child; the other runs are the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_util.h"
#include "fault_run_util.h"
#include "fault/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::gzip_member;
using ketra_test::log_line;
using ketra_test::mask_code_locations;
using ketra_test::read_file;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::write_archive;
using ketra_test::write_file;

const std::string kBanner = ketra_test::banner_lines();
const std::string kPathLines = crlf_lines({"", "Der Pfad zu den Daten lautet: ", "logs\\"});

const std::string kDamaged =
    " nicht verarbeitet: Archiv besch\x84"
    "digt oder unvollst\x84"
    "ndig.";
const std::string kUnreadable = " nicht verarbeitet: Archiv nicht lesbar.";

// The archive in question (1 June 2006), and a good one after it in date order (2 June).
const std::string kArchive = "ex0101062006.gz";
const std::string kNext = "ex0102062006.gz";
const std::string kLog = log_line(1, "Jun", 2006, 10, "/a") + log_line(1, "Jun", 2006, 11, "/b");
const std::string kNextLog = log_line(2, "Jun", 2006, 12, "/c");

// How often a run opens and reads a listed archive (shorter than 4,096 bytes) before it copies
// it: once each, for its fingerprint at the selection.
constexpr int kOpensBeforeTheCopy = 1;
constexpr int kReadsBeforeTheCopy = 1;

// A run of the real binary, or with `faults` armed in a forked child.
ketra_test::RunResult run(const std::vector<Fault>& faults) {
  if (faults.empty()) return run_ketra(fs::current_path());
  return ketra_test::run_with_faults(faults);
}

// `bytes` with the byte at each of `places` (counted from the end when negative) flipped.
std::string flipped(std::string bytes, std::initializer_list<int> places) {
  for (const int place : places) {
    const std::size_t at = place < 0 ? bytes.size() - static_cast<std::size_t>(-place)
                                     : static_cast<std::size_t>(place);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  }
  return bytes;
}

struct UnhandledCase {
  const char* label;
  std::string archive;        // the bytes of the archive in the first run
  std::vector<Fault> faults;  // armed for the first run
  const std::string& notice;
  std::string first_capture;  // what the run log holds first for the archive
};

TEST(UnhandledArchive, IsReportedNotRecordedAndHandledWhenWhole) {
  const std::string member = gzip_member(kLog);
  const std::string copied = "        1 Datei(en) kopiert.\r\n";
  const std::string not_copied =
      "Datei nicht gefunden - logs\\" + kArchive + "\r\n        0 Datei(en) kopiert.\r\n";
  const UnhandledCase cases[] = {
      {"truncated while uploaded", member.substr(0, member.size() / 2), {}, kDamaged, copied},
      {"last bytes missing", member.substr(0, member.size() - 1), {}, kDamaged, copied},
      {"bad check value", flipped(member, {-6}), {}, kDamaged, copied},
      {"flipped bytes", flipped(member, {14, 20, 27}), {}, kDamaged, copied},
      {"not gzip", kLog, {}, kDamaged, copied},
      {"empty file", "", {}, kDamaged, copied},
      {"unreadable", member, {{FaultOperation::kOpen, kArchive, EACCES, kOpensBeforeTheCopy}}, kUnreadable, not_copied},
      {"vanished between listing and copy",
       member,
       {{FaultOperation::kOpen, kArchive, ENOENT, kOpensBeforeTheCopy}},
       kUnreadable,
       not_copied},
      {"read fails part way",
       member,
       {{FaultOperation::kRead, kArchive, EIO, kReadsBeforeTheCopy}},
       kUnreadable,
       not_copied},
  };
  const std::string next_record = "20060602000012+0200 192.0.2.13|";
  for (const UnhandledCase& c : cases) {
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    write_archive("logs/" + kArchive, c.archive);
    write_archive("logs/" + kNext, gzip_member(kNextLog));

    const auto first = run(c.faults);
    EXPECT_EQ(first.status, 3) << c.label;
    EXPECT_EQ(first.output, kBanner + kPathLines +
                                crlf_lines({"Dateien: 2 ", kArchive, kArchive + c.notice, kNext,
                                            "20060602 mit 1 Eintraegen."}))
        << c.label;
    EXPECT_EQ(read_file("ketra.err"),
              crlf_lines({"KETRA Datei nicht verarbeitet:", "GZ: " + kArchive}))
        << c.label;
    EXPECT_EQ(read_file("ketra.shn"), crlf_lines({kNext})) << c.label;
    EXPECT_FALSE(fs::exists("20060601.dls")) << c.label;
    EXPECT_EQ(read_file("20060602.dls").rfind(next_record, 0), 0u) << c.label;
    const std::string log = read_file("ketra.log");
    EXPECT_EQ(log.find(c.first_capture), log.find("\r\n", log.find("Start ")) + 2) << c.label;
    // The journal holds nothing once the archive's record is on disk.
    EXPECT_EQ(read_file("ketra.jnl"), "") << c.label;

    // The archive, whole now, is handled by the next run, every line of it once.
    write_archive("logs/" + kArchive, gzip_member(kLog));
    const auto second = run({});
    EXPECT_EQ(second.status, 0) << c.label;
    EXPECT_EQ(second.output, kBanner + kPathLines +
                                 crlf_lines({kNext + " schon verarbeitet.", "Dateien: 1 ", kArchive,
                                             "20060601 mit 2 Eintraegen."}))
        << c.label;
    const std::string day = read_file("20060601.dls");
    EXPECT_EQ(std::count(day.begin(), day.end(), '\n'), 2) << c.label;
    EXPECT_NE(day.find("20060601000010+0200 192.0.2.11|"), std::string::npos) << c.label;
    EXPECT_NE(day.find("20060601000011+0200 192.0.2.12|"), std::string::npos) << c.label;
    EXPECT_EQ(read_file("ketra.shn"), crlf_lines({kNext, kArchive})) << c.label;
  }
}

// An archive that vanishes after an earlier one was copied: the earlier archive's work files
// never stand in for it.
TEST(UnhandledArchive, CopyThatFailsDoesNotHandOnEarlierData) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/" + kArchive, gzip_member(kLog));
  write_archive("logs/" + kNext, gzip_member(kNextLog));

  const auto result = run({{FaultOperation::kOpen, kNext, ENOENT, kOpensBeforeTheCopy}});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.output,
            kBanner + kPathLines +
                crlf_lines({"Dateien: 2 ", kArchive, "20060601" + kNext, kNext + kUnreadable,
                            " mit 2 Eintraegen."}));
  const std::string day = read_file("20060601.dls");
  EXPECT_EQ(std::count(day.begin(), day.end(), '\n'), 2);
  EXPECT_FALSE(fs::exists("20060602.dls"));
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines({kArchive}));
  EXPECT_NE(read_file("ketra.log").find("Datei nicht gefunden - logs\\" + kNext +
                                        "\r\n        0 Datei(en) kopiert.\r\n"),
            std::string::npos);
}

TEST(UnhandledArchive, CompleteArchiveOfNoBytesIsStillWithoutData) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/" + kArchive, gzip_member(""));
  const auto result = run({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            kBanner + kPathLines +
                crlf_lines({"Dateien: 1 ", kArchive, "ketra in " + kArchive + " nicht vorhanden.",
                            " mit 0 Eintraegen."}));
  EXPECT_EQ(read_file("ketra.err"),
            crlf_lines({"KETRA Datei nicht vorhanden:", "GZ: " + kArchive}));
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines({kArchive}));
}

// "copy " + "logs\" + NAME + " ketra.gz /y >ketra.tpm" may hold 124 characters: NAME at most 91.
TEST(UnhandledArchive, NameTooLongForTheCopyCommand) {
  const std::string fits = "ex0101062006" + std::string(76, 'n') + ".gz";
  const std::string too_long = "ex0102062006" + std::string(77, 'n') + ".gz";
  ASSERT_EQ(fits.size(), 91u);
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/" + fits, gzip_member(log_line(1, "Jun", 2006, 1, "/f")));
  write_archive("logs/" + too_long, gzip_member(log_line(2, "Jun", 2006, 2, "/t")));

  const auto result = run({});
  EXPECT_EQ(result.status, 3);
  // The long name does not fit after the open day's key; its notice is one item with it, which
  // the 80-column rule does not part.
  EXPECT_EQ(result.output,
            kBanner + kPathLines +
                crlf_lines({"Dateien: 2 ", fits, "20060601", too_long,
                            too_long + " nicht verarbeitet: Name zu lang.", " mit 1 Eintraegen."}));
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines({fits}));
  EXPECT_EQ(read_file("ketra.err"),
            crlf_lines({"KETRA Datei nicht verarbeitet:", "GZ: " + too_long}));
  EXPECT_FALSE(fs::exists("20060602.dls"));
  // The copy never ran: the run log holds the four captures of the archive that fits alone.
  const std::string log = read_file("ketra.log");
  EXPECT_EQ(log.find("Datei(en) kopiert."), log.rfind("Datei(en) kopiert."));
}

TEST(UnhandledArchive, WorkFileThatCannotBeWrittenEndsTheRun) {
  const ketra_test::FaultEndingCase cases[] = {
      {"copy, disk full", {{FaultOperation::kWrite, "ketra.gz", ENOSPC, 0}}, kErrDiskFull},
      {"copy, I/O error", {{FaultOperation::kWrite, "ketra.gz", EIO, 0}}, kErrDeviceIo},
      {"unpacking, disk full", {{FaultOperation::kWrite, "ketra", ENOSPC, 0}}, kErrDiskFull},
      {"unpacking, I/O error", {{FaultOperation::kWrite, "ketra", EIO, 0}}, kErrDeviceIo},
      {"converting, disk full",
       {{FaultOperation::kWrite, "unix2dos.out", ENOSPC, 0}},
       kErrDiskFull},
      // Its first read is its fingerprint's.
      {"work copy unreadable", {{FaultOperation::kRead, "ketra.gz", EIO, 1}}, kErrDeviceIo},
      {"run log full", {{FaultOperation::kWrite, "ketra.log", ENOSPC, 1}}, kErrDiskFull},
  };
  for (const ketra_test::FaultEndingCase& c : cases) {
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    write_archive("logs/" + kArchive, gzip_member(kLog));
    const auto result = run(c.faults);
    EXPECT_EQ(result.status, 1) << c.label;
    EXPECT_EQ(mask_code_locations(result.output), kBanner + kPathLines +
                                                      crlf_lines({"Dateien: 1 ", kArchive}) +
                                                      ketra_test::termination_text(c.number))
        << c.label;
    EXPECT_EQ(read_file("ketra.shn"), "") << c.label;
    EXPECT_EQ(read_file("20060601.dls"), "") << c.label;
    EXPECT_FALSE(fs::exists("ketra.err")) << c.label;
  }
}

}  // namespace
}  // namespace ketra
