// Whole runs over archives known by their content as well as their names: copies, renamed
// archives, a ledger from before the fingerprints file, rotation under a recorded name (also
// after a missed run, and with one archive kept), the same log compressed again, and an archive
// grown in place.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "archive_util.h"
#include "fault/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::count_of;
using ketra_test::crlf_lines;
using ketra_test::december_archive;
using ketra_test::fingerprint_of;
using ketra_test::gzip_member;
using ketra_test::line_count;
using ketra_test::local_time;
using ketra_test::log_line;
using ketra_test::read_file;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::set_mtime;
using ketra_test::write_archive;
using ketra_test::write_file;

const std::string kBanner = ketra_test::banner_lines();
const std::string kPathLines = crlf_lines({"", "Der Pfad zu den Daten lautet: ", "logs\\"});
const std::string kChanged =
    " schon verarbeitet, aber seitdem ver\x84"
    "ndert.";
const std::string kChangedRecord =
    "KETRA Datei ver\x84"
    "ndert:\r\n";

// A log of `lines` lines of the given day of December 2015, each path `tag` and a number that
// varies, so that many lines compress to more than 4,096 bytes.
std::string varied_log(int day, const std::string& tag, int lines) {
  std::mt19937 random(static_cast<unsigned>(day));
  std::string log;
  char part[24];
  for (int i = 0; i < lines; ++i) {
    std::snprintf(part, sizeof part, "/%08x%08x", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    log += log_line(day, "Dec", 2015, 60 * i + day, tag + part);
  }
  return log;
}

TEST(ArchiveContent, TwoCopiesInOneListingAreHandledOnce) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  const std::string archive = december_archive(17, "/once", 2);
  write_archive("logs/ex0117122015-copy.gz", archive);
  write_archive("logs/ex0117122015.gz", archive);
  const auto result = run_ketra(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, kBanner + kPathLines +
                               crlf_lines({"ex0117122015.gz schon verarbeitet.", "Dateien: 1 ",
                                           "ex0117122015-copy.gz", "20151217 mit 2 Eintraegen."}));
  EXPECT_EQ(line_count("20151217.dls"), 2u);
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"ex0117122015-copy.gz"}));
}

// A working directory of a binary without the fingerprints file: every name of its ledger is
// done as before and gets its fingerprint line, in listing order, a line cut short by a crash
// cut away first; from then on a renamed archive is known by its content.
TEST(ArchiveContent, LegacyLedgerIsAdoptedThenARenamedArchiveIsDone) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  const std::string first = december_archive(17, "/a");
  const std::string second = december_archive(18, "/b");
  write_archive("logs/ex0117122015.gz", first);
  write_archive("logs/ex0118122015.gz", second);
  // A copy listed after an adopted archive is known by the fingerprint adopted in this run.
  write_archive("logs/zz0118122015.gz", second);
  write_file("ketra.shn", crlf_lines({"ex0118122015.gz", "ex0117122015.gz"}));
  write_file("ketra.fpr", "3 35");
  const std::string adopted = crlf_lines({fingerprint_of(first) + " ex0117122015.gz",
                                          fingerprint_of(second) + " ex0118122015.gz"});

  const auto adopting = run_ketra(dir.path());
  EXPECT_EQ(adopting.status, 0);
  EXPECT_EQ(adopting.output,
            kBanner + kPathLines +
                crlf_lines({"ex0117122015.gz schon verarbeitet.",
                            "ex0118122015.gz schon verarbeitet.",
                            "zz0118122015.gz schon verarbeitet.", "Dateien: 0 ",
                            " mit 0 Eintraegen."}));
  EXPECT_EQ(read_file("ketra.fpr"), adopted);
  EXPECT_FALSE(fs::exists("20151217.dls"));

  fs::rename("logs/ex0117122015.gz", "logs/access-17.gz");
  const auto renamed = run_ketra(dir.path());
  EXPECT_EQ(renamed.status, 0);
  EXPECT_EQ(renamed.output,
            kBanner + kPathLines +
                crlf_lines({"access-17.gz schon verarbeitet.",
                            "ex0118122015.gz schon verarbeitet.",
                            "zz0118122015.gz schon verarbeitet.", "Dateien: 0 ",
                            " mit 0 Eintraegen."}));
  EXPECT_EQ(read_file("ketra.fpr"), adopted);
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"ex0118122015.gz", "ex0117122015.gz"}));
  EXPECT_FALSE(fs::exists("20151217.dls"));
}

// New content under a recorded name whose last content moved to another listed name: logrotate
// shifted the numbers, and the new access.log.1.gz is a new archive.
TEST(ArchiveContent, RotationUnderARecordedNameIsHandled) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  const std::string day17 = december_archive(17, "/old", 2);
  const std::string day18 = december_archive(18, "/new", 3);
  write_archive("logs/access.log.1.gz", day17);
  ASSERT_EQ(run_ketra(dir.path()).status, 0);
  ASSERT_EQ(run_ketra(dir.path()).status, 0);
  EXPECT_EQ(read_file("ketra.fpr"), crlf_lines({fingerprint_of(day17) + " access.log.1.gz"}));

  fs::rename("logs/access.log.1.gz", "logs/access.log.2.gz");
  write_archive("logs/access.log.1.gz", day18);
  set_mtime("logs/access.log.2.gz", local_time(2015, 12, 18, 6, 25));
  set_mtime("logs/access.log.1.gz", local_time(2015, 12, 19, 6, 25));
  const auto rotated = run_ketra(dir.path());
  EXPECT_EQ(rotated.status, 0);
  EXPECT_EQ(rotated.output, kBanner + kPathLines +
                                crlf_lines({"access.log.2.gz schon verarbeitet.", "Dateien: 1 ",
                                            "access.log.1.gz", "20151218 mit 3 Eintraegen."}));
  EXPECT_EQ(line_count("20151217.dls"), 2u);
  EXPECT_EQ(line_count("20151218.dls"), 3u);
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"access.log.1.gz", "access.log.1.gz"}));
}

// An archive grown by a gzip member appended after it was filed begins as the recorded content
// did: reported, with its record before the notice, not handled, exit status 3, run after run,
// while the other archives are handled; once its ledger line is deleted, it is handled as new,
// its old lines staying and its first member's lines filed again. A first member shorter than
// 4,096 bytes has the archive's beginning read again; a longer one is told by the fingerprint.
TEST(ArchiveContent, GrownByAMemberIsReportedUntilItsLedgerLineGoes) {
  const struct {
    const char* what;
    int lines;
  } cases[] = {{"first member under 4,096 bytes", 2}, {"first member over 4,096 bytes", 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    const std::string first = gzip_member(varied_log(17, "/before", c.lines));
    ASSERT_EQ(first.size() > 4096, c.lines > 2);
    write_archive("logs/ex0117122015.gz", first);
    ASSERT_EQ(run_ketra(dir.path()).status, 0);
    ASSERT_EQ(run_ketra(dir.path()).status, 0);
    const std::string day_before = read_file("20151217.dls");

    write_archive("logs/ex0117122015.gz", first + december_archive(17, "/after", 3));
    write_archive("logs/ex0118122015.gz", december_archive(18, "/next"));
    const auto changed = run_ketra(dir.path());
    EXPECT_EQ(changed.status, 3);
    EXPECT_EQ(changed.output, kBanner + kPathLines +
                                  crlf_lines({"ex0117122015.gz" + kChanged, "Dateien: 1 ",
                                              "ex0118122015.gz", "20151218 mit 1 Eintraegen."}));
    EXPECT_EQ(read_file("ketra.err"), kChangedRecord + "GZ: ex0117122015.gz\r\n");
    EXPECT_EQ(read_file("20151217.dls"), day_before);
    EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"ex0117122015.gz", "ex0118122015.gz"}));

    const auto again = run_ketra(dir.path());
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(again.output,
              kBanner + kPathLines +
                  crlf_lines({"ex0117122015.gz" + kChanged, "ex0118122015.gz schon verarbeitet.",
                              "Dateien: 0 ", " mit 0 Eintraegen."}));
    EXPECT_EQ(read_file("ketra.err"), kChangedRecord + "GZ: ex0117122015.gz\r\n" + kChangedRecord +
                                          "GZ: ex0117122015.gz\r\n");

    write_file("ketra.shn", crlf_lines({"ex0118122015.gz"}));
    const auto filed = run_ketra(dir.path());
    EXPECT_EQ(filed.status, 0);
    EXPECT_EQ(
        filed.output,
        kBanner + kPathLines +
            crlf_lines({"ex0118122015.gz schon verarbeitet.", "Dateien: 1 ", "ex0117122015.gz",
                        "20151217 mit " + std::to_string(c.lines + 3) + " Eintraegen."}));
    const std::string day = read_file("20151217.dls");
    EXPECT_EQ(day.rfind(day_before, 0), 0u);
    EXPECT_EQ(count_of(day, "/after"), 3u);
    EXPECT_EQ(count_of(day, "/before"), 2u * static_cast<std::size_t>(c.lines));
    EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"ex0118122015.gz", "ex0117122015.gz"}));
  }
}

// The same log compressed again, at another level or with its header rewritten, ends in the
// gzip trailer recorded for its name: done, its fingerprint line appended at once, so that a copy
// listed after it is done too, and later runs know it by this content.
TEST(ArchiveContent, SameLogCompressedAgainIsDoneAndAdopted) {
  const std::string log = varied_log(17, "/a", 20);
  const std::string first = gzip_member(log);
  const struct {
    const char* what;
    std::string again;
  } cases[] = {{"header with a name", gzip_member(log, "access.log")},
               {"another level", gzip_member(log, nullptr, 1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.again, first);
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    write_archive("logs/ex0117122015.gz", first);
    ASSERT_EQ(run_ketra(dir.path()).status, 0);
    const std::string day = read_file("20151217.dls");

    write_archive("logs/ex0117122015.gz", c.again);
    write_archive("logs/zz0117122015.gz", c.again);
    const std::string fingerprints = crlf_lines(
        {fingerprint_of(first) + " ex0117122015.gz", fingerprint_of(c.again) + " ex0117122015.gz"});
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      const auto result = run_ketra(dir.path());
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.output, kBanner + kPathLines +
                                   crlf_lines({"ex0117122015.gz schon verarbeitet.",
                                               "zz0117122015.gz schon verarbeitet.", "Dateien: 0 ",
                                               " mit 0 Eintraegen."}));
      EXPECT_EQ(read_file("ketra.fpr"), fingerprints);
      EXPECT_EQ(read_file("20151217.dls"), day);
      EXPECT_FALSE(fs::exists("ketra.err"));
    }
  }
}

// logrotate's numbered names over five days: each day the numbers shift by one and the new day
// comes as access.log.1.gz, at most four kept. Every run ends with status 0 and files the new
// day alone, each day's lines reach its day file once, and ketra.fpr records each content once.
TEST(ArchiveContent, NumberedRotationFilesEveryDayOnce) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  constexpr int kKept = 4;
  std::string fingerprints;
  for (int day = 15; day <= 19; ++day) {
    SCOPED_TRACE(day);
    for (int number = kKept; number >= 1; --number) {
      const std::string from = "logs/access.log." + std::to_string(number) + ".gz";
      if (!fs::exists(from)) continue;
      if (number == kKept) {
        fs::remove(from);
      } else {
        fs::rename(from, "logs/access.log." + std::to_string(number + 1) + ".gz");
      }
    }
    const std::string archive = december_archive(day, "/day" + std::to_string(day), day - 13);
    write_archive("logs/access.log.1.gz", archive);
    set_mtime("logs/access.log.1.gz", local_time(2015, 12, day + 1, 6, 25));
    fingerprints += fingerprint_of(archive) + " access.log.1.gz\r\n";
    std::vector<std::string> done;
    // The notices come in listing order.
    for (int number = 2; number <= std::min(kKept, day - 14); ++number) {
      done.push_back("access.log." + std::to_string(number) + ".gz schon verarbeitet.");
    }
    done.insert(done.end(), {"Dateien: 1 ", "access.log.1.gz",
                             "201512" + std::to_string(day) + " mit " +
                                 std::to_string(day - 13) + " Eintraegen."});
    const auto result = run_ketra(dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, kBanner + kPathLines + crlf_lines(done));
    EXPECT_EQ(read_file("ketra.fpr"), fingerprints);
  }
  for (int day = 15; day <= 19; ++day) {
    const std::string text = read_file("201512" + std::to_string(day) + ".dls");
    EXPECT_EQ(line_count("201512" + std::to_string(day) + ".dls"),
              static_cast<std::size_t>(day - 13));
    EXPECT_EQ(count_of(text, "/day" + std::to_string(day)), static_cast<std::size_t>(day - 13));
  }
  EXPECT_EQ(line_count("ketra.shn"), 5u);

  // Renamed to the date convention, the oldest kept is still known by its content.
  fs::rename("logs/access.log.4.gz", "logs/ex0116122015.gz");
  const auto renamed = run_ketra(dir.path());
  EXPECT_EQ(renamed.status, 0);
  EXPECT_EQ(renamed.output.find("Dateien: 0 "), renamed.output.find("Dateien: "));
  EXPECT_NE(renamed.output.find("ex0116122015.gz schon verarbeitet."), std::string::npos);
  EXPECT_EQ(line_count("20151216.dls"), 3u);
  EXPECT_EQ(read_file("ketra.fpr"), fingerprints);
}

// logrotate's numbered names in the log directory, rotated as it rotates them: `kept` archives,
// number 1 the newest; with delaycompress, access.log.1 stays uncompressed, outside the mask,
// and is compressed when it moves on to number 2.
class NumberedRotation {
 public:
  NumberedRotation(int kept, bool delaycompress) : kept_(kept), delaycompress_(delaycompress) {}

  // One rotation at `when`: the oldest goes, the others move one number on, `log` is number 1.
  void rotate(const std::string& log, time_t when) {
    fs::remove(name(kept_));
    for (int number = kept_ - 1; number >= 1; --number) {
      if (!fs::exists(name(number))) continue;
      if (delaycompress_ && number == 1) {
        const auto modified = fs::last_write_time(name(1));
        write_archive(name(2), gzip_member(read_file(name(1))));
        fs::last_write_time(name(2), modified);
        fs::remove(name(1));
      } else {
        fs::rename(name(number), name(number + 1));
      }
    }
    write_archive(name(1), delaycompress_ ? log : gzip_member(log));
    set_mtime(name(1), when);
  }

 private:
  std::string name(int number) const {
    return "logs/access.log." + std::to_string(number) +
           (delaycompress_ && number == 1 ? "" : ".gz");
  }

  int kept_;
  bool delaycompress_;
};

// Nine days of numbered rotation, a run after each rotation once the directory is full, but for
// the runs missed: every run ends with status 0 and files every day's lines once. A recorded name
// whose last content has left the directory holds another archive: after a missed run, `rotate 3`
// shifts a day that no run saw to access.log.2.gz, whose content recorded at the first run is
// gone; with `rotate 1`, or `rotate 2` and delaycompress, the one compressed name holds a new day
// each day. Under delaycompress the last day is still uncompressed, and not filed yet.
TEST(ArchiveContent, NumberedRotationWithMissedRunsOrOneArchiveFilesEveryDayOnce) {
  const struct {
    const char* what;
    int kept;
    bool delaycompress;
    std::vector<int> missed;
  } cases[] = {
      {"rotate 3, a run missed", 3, false, {14}},
      {"rotate 3, two runs missed", 3, false, {13, 16}},
      {"rotate 1", 1, false, {}},
      {"rotate 2, delaycompress", 2, true, {}},
  };
  constexpr int kFirstDay = 10;
  constexpr int kLastDay = 18;
  const auto lines_of = [](int day) { return day % 3 + 1; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    NumberedRotation logrotate(c.kept, c.delaycompress);
    for (int day = kFirstDay; day <= kLastDay; ++day) {
      SCOPED_TRACE(day);
      logrotate.rotate(varied_log(day, "/day" + std::to_string(day), lines_of(day)),
                       local_time(2015, 12, day + 1, 6, 25));
      const bool full = day >= kFirstDay + c.kept - 1;
      if (!full || std::count(c.missed.begin(), c.missed.end(), day) != 0) continue;
      const auto result = run_ketra(dir.path());
      EXPECT_EQ(result.status, 0) << result.output;
    }
    EXPECT_FALSE(fs::exists("ketra.err"));
    const int last_filed = c.delaycompress ? kLastDay - 1 : kLastDay;
    for (int day = kFirstDay; day <= kLastDay; ++day) {
      SCOPED_TRACE(day);
      const std::string file = "201512" + std::to_string(day) + ".dls";
      if (day > last_filed) {
        EXPECT_FALSE(fs::exists(file));
        continue;
      }
      const auto lines = static_cast<std::size_t>(lines_of(day));
      EXPECT_EQ(line_count(file), lines);
      EXPECT_EQ(count_of(read_file(file), "/day" + std::to_string(day)), lines);
    }
  }
}

// A ledger of logrotate's names from a binary without ketra.fpr: the first run adopts what the
// names hold now, and from the next rotation on the new access.log.1.gz is filed.
TEST(ArchiveContent, LegacyLedgerAdoptedThenRotationFiles) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  const std::string day16 = december_archive(16, "/16");
  const std::string day17 = december_archive(17, "/17", 2);
  const std::string day18 = december_archive(18, "/18", 3);
  write_archive("logs/access.log.2.gz", day16);
  write_archive("logs/access.log.1.gz", day17);
  set_mtime("logs/access.log.2.gz", local_time(2015, 12, 17, 6, 25));
  set_mtime("logs/access.log.1.gz", local_time(2015, 12, 18, 6, 25));
  write_file("ketra.shn", crlf_lines({"access.log.1.gz", "access.log.2.gz"}));
  const auto adopting = run_ketra(dir.path());
  EXPECT_EQ(adopting.status, 0);
  EXPECT_EQ(read_file("ketra.fpr"), crlf_lines({fingerprint_of(day17) + " access.log.1.gz",
                                                fingerprint_of(day16) + " access.log.2.gz"}));

  fs::rename("logs/access.log.2.gz", "logs/access.log.3.gz");
  fs::rename("logs/access.log.1.gz", "logs/access.log.2.gz");
  write_archive("logs/access.log.1.gz", day18);
  set_mtime("logs/access.log.1.gz", local_time(2015, 12, 19, 6, 25));
  const auto rotated = run_ketra(dir.path());
  EXPECT_EQ(rotated.status, 0);
  EXPECT_EQ(rotated.output, kBanner + kPathLines +
                                crlf_lines({"access.log.2.gz schon verarbeitet.",
                                            "access.log.3.gz schon verarbeitet.", "Dateien: 1 ",
                                            "access.log.1.gz", "20151218 mit 3 Eintraegen."}));
  EXPECT_FALSE(fs::exists("20151216.dls"));
  EXPECT_FALSE(fs::exists("20151217.dls"));
  EXPECT_EQ(line_count("20151218.dls"), 3u);
  EXPECT_EQ(read_file("ketra.fpr"), crlf_lines({fingerprint_of(day17) + " access.log.1.gz",
                                                fingerprint_of(day16) + " access.log.2.gz",
                                                fingerprint_of(day18) + " access.log.1.gz"}));
}

// The run's first line of ketra.fpr follows its complete lines: a line that a crash cut short, or
// a last-byte end mark, is cut away first, though no adoption wrote before it.
TEST(ArchiveContent, FingerprintLineFollowsTheCompleteLines) {
  for (const std::string rest : {"99 0a1b2c3d 0a", "\x1a"}) {
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    const std::string first = december_archive(17, "/a");
    const std::string second = december_archive(18, "/b");
    write_archive("logs/ex0117122015.gz", first);
    write_archive("logs/ex0118122015.gz", second);
    write_file("ketra.shn", crlf_lines({"ex0117122015.gz"}));
    const std::string kept = fingerprint_of(first) + " ex0117122015.gz\r\n";
    write_file("ketra.fpr", kept + rest);
    const auto result = run_ketra(dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file("ketra.fpr"), kept + fingerprint_of(second) + " ex0118122015.gz\r\n");
  }
}

// The faults that the child arms before its run.
std::vector<Fault> g_faults;

int run_with_faults() {
  for (const Fault& fault : g_faults) arm_fault(fault);
  return ketra_main({});
}

// A recorded archive that cannot be read at the selection is done by its name, and no
// fingerprint is adopted for it: unreadable when its fingerprint is taken, or, grown since it was
// filed, when its beginning is read again.
TEST(ArchiveContent, RecordedArchiveUnreadableAtTheSelectionIsDoneByName) {
  const std::string first = december_archive(17, "/a");
  const std::string recorded = fingerprint_of(first) + " ex0117122015.gz\r\n";
  const struct {
    const char* what;
    std::string bytes;
    std::string fingerprints;  // ketra.fpr before and after; empty: none
    int passes;
  } cases[] = {
      {"fingerprint", first, "", 0},
      {"beginning read again", first + december_archive(17, "/b"), recorded, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    write_archive("logs/ex0117122015.gz", c.bytes);
    write_file("ketra.shn", crlf_lines({"ex0117122015.gz"}));
    if (!c.fingerprints.empty()) write_file("ketra.fpr", c.fingerprints);
    g_faults = {{FaultOperation::kOpen, "ex0117122015.gz", EACCES, c.passes}};
    const auto result = ketra_test::run_in_child(run_with_faults);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, kBanner + kPathLines +
                                 crlf_lines({"ex0117122015.gz schon verarbeitet.", "Dateien: 0 ",
                                             " mit 0 Eintraegen."}));
    if (c.fingerprints.empty()) {
      EXPECT_FALSE(fs::exists("ketra.fpr"));
    } else {
      EXPECT_EQ(read_file("ketra.fpr"), c.fingerprints);
    }
    EXPECT_FALSE(fs::exists("ketra.err"));
  }
}

// A new archive that cannot be read at the selection is selected all the same; here its copy
// reads it.
TEST(ArchiveContent, NewArchiveUnreadableAtTheSelectionIsSelected) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/ex0117122015.gz", december_archive(17, "/a", 2));
  g_faults = {{FaultOperation::kOpen, "ex0117122015.gz", EIO}};
  const auto result = ketra_test::run_in_child(run_with_faults);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, kBanner + kPathLines +
                               crlf_lines({"Dateien: 1 ", "ex0117122015.gz",
                                           "20151217 mit 2 Eintraegen."}));
  EXPECT_EQ(line_count("20151217.dls"), 2u);
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"ex0117122015.gz"}));
}

// A run ended between an archive's ketra.fpr line and its ledger line: the next run puts back
// the line with the archive's other bytes and files the archive once. The archive before it is
// recorded whole and stays.
TEST(ArchiveContent, KillBetweenTheFingerprintLineAndTheLedgerLineFilesTheArchiveOnce) {
  const Fault moments[] = {
      {FaultOperation::kWrite, "ketra.fpr", 0, 1, FaultAction::kKillAfter},
      {FaultOperation::kSync, "ketra.fpr", 0, 1, FaultAction::kKillAfter},
      {FaultOperation::kWrite, "ketra.shn", 0, 1, FaultAction::kKillBefore},
  };
  const std::string first = december_archive(17, "/a", 2);
  const std::string second = december_archive(18, "/b", 3);
  for (const Fault& moment : moments) {
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    write_archive("logs/ex0117122015.gz", first);
    write_archive("logs/ex0118122015.gz", second);
    const std::string both = crlf_lines({fingerprint_of(first) + " ex0117122015.gz",
                                         fingerprint_of(second) + " ex0118122015.gz"});
    g_faults = {moment};
    const auto killed = ketra_test::run_in_child(run_with_faults);
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"ex0117122015.gz"}));
    EXPECT_EQ(read_file("ketra.fpr"), both) << "the line is on disk, its ledger line is not";

    const auto next = run_ketra(dir.path());
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.output, kBanner + kPathLines +
                               crlf_lines({"ex0117122015.gz schon verarbeitet.", "Dateien: 1 ",
                                           "ex0118122015.gz", "20151218 mit 3 Eintraegen."}));
    EXPECT_EQ(read_file("ketra.fpr"), both);
    EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"ex0117122015.gz", "ex0118122015.gz"}));
    EXPECT_EQ(count_of(read_file("20151218.dls"), "/b"), 3u);
    EXPECT_EQ(count_of(read_file("20151217.dls"), "/a"), 2u);
  }
}

}  // namespace
}  // namespace ketra
