// Whole runs over archives known by their content as well as their names: copies, renamed
// archives, a ledger from before the fingerprints file, rotation under a recorded name, and an
// archive changed in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "archive_util.h"
#include "platform/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::december_archive;
using ketra_test::fingerprint_of;
using ketra_test::local_time;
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

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::size_t line_count(const fs::path& path) {
  const std::string text = read_file(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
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

// New content under a recorded name that no listed archive explains: reported, with its record
// before the notice, not handled, exit status 3, run after run, while the other archives are
// handled; once its ledger line is deleted, it is handled as new, its old lines staying.
TEST(ArchiveContent, ChangedInPlaceIsReportedUntilItsLedgerLineGoes) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/ex0117122015.gz", december_archive(17, "/before", 2));
  ASSERT_EQ(run_ketra(dir.path()).status, 0);
  ASSERT_EQ(run_ketra(dir.path()).status, 0);
  const std::string day_before = read_file("20151217.dls");

  write_archive("logs/ex0117122015.gz", december_archive(17, "/after", 3));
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
  EXPECT_EQ(again.output, kBanner + kPathLines +
                              crlf_lines({"ex0117122015.gz" + kChanged,
                                          "ex0118122015.gz schon verarbeitet.", "Dateien: 0 ",
                                          " mit 0 Eintraegen."}));
  EXPECT_EQ(read_file("ketra.err"), kChangedRecord + "GZ: ex0117122015.gz\r\n" + kChangedRecord +
                                        "GZ: ex0117122015.gz\r\n");

  write_file("ketra.shn", crlf_lines({"ex0118122015.gz"}));
  const auto filed = run_ketra(dir.path());
  EXPECT_EQ(filed.status, 0);
  EXPECT_EQ(filed.output, kBanner + kPathLines +
                              crlf_lines({"ex0118122015.gz schon verarbeitet.", "Dateien: 1 ",
                                          "ex0117122015.gz", "20151217 mit 3 Eintraegen."}));
  const std::string day = read_file("20151217.dls");
  EXPECT_EQ(day.rfind(day_before, 0), 0u);
  EXPECT_EQ(count_of(day, "/after"), 3u);
  EXPECT_EQ(count_of(day, "/before"), 2u);
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"ex0118122015.gz", "ex0117122015.gz"}));
}

// The faults that the child arms before its run.
std::vector<Fault> g_faults;

int run_with_faults() {
  for (const Fault& fault : g_faults) arm_fault(fault);
  return ketra_main({});
}

// A recorded archive that cannot be read at the selection is done by its name, and no
// fingerprint is adopted for it.
TEST(ArchiveContent, RecordedArchiveUnreadableAtTheSelectionIsDoneByName) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/ex0117122015.gz", december_archive(17, "/a"));
  write_file("ketra.shn", crlf_lines({"ex0117122015.gz"}));
  g_faults = {{FaultOperation::kOpen, "ex0117122015.gz", EACCES}};
  const auto result = ketra_test::run_in_child(run_with_faults);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, kBanner + kPathLines +
                               crlf_lines({"ex0117122015.gz schon verarbeitet.", "Dateien: 0 ",
                                           " mit 0 Eintraegen."}));
  EXPECT_FALSE(fs::exists("ketra.fpr"));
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

}  // namespace
}  // namespace ketra
