// Symbolic links among the files of the working directory. A file that the program keeps (a day
// file, the error report, the ledger, ketra.fpr, the run log, the journal) is never written
// through a link: the run ends with error 75 before a byte reaches what the link names, the
// archive in hand put back, and once the link is gone the next run files every line once. A
// work file under a link's name is replaced by a file of its own, the link's file untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "archive_util.h"
#include "fault_run_util.h"
#include "platform/error_number.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::count_of;
using ketra_test::gzip_member;
using ketra_test::log_line;
using ketra_test::mask_code_locations;
using ketra_test::read_file;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::write_archive;
using ketra_test::write_file;

constexpr const char* kMalformedRecord = "Anzahl ungleich 9:";

// Three archives of December 2015, in `directory`/logs, one day each; the second holds a
// malformed line, so that the error report is written while it is filed.
void write_archives(const fs::path& directory) {
  fs::create_directories(directory);
  write_file(directory / "ketra.pfd", "logs\r\n");
  for (int day = 17; day <= 19; ++day) {
    std::string log;
    for (int i = 0; i < 3; ++i) log += log_line(day, "Dec", 2015, 60 * i + day, "/day");
    if (day == 18) log += "malformed line\n";
    write_archive(directory / "logs" / ("acc_" + std::to_string(day) + "122015.gz"),
                  gzip_member(log));
  }
}

// The files of a run whose lines and records can be compared byte for byte; the error report
// holds stamps, so only its records are counted.
struct RunFiles {
  std::map<std::string, std::string> bytes;
  std::size_t error_records = 0;
};

RunFiles files_of(const fs::path& directory) {
  RunFiles files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".dls") || name == "ketra.shn" || name == "ketra.fpr") {
      files.bytes[name] = read_file(entry.path());
    }
  }
  if (fs::exists(directory / "ketra.err")) {
    files.error_records = count_of(read_file(directory / "ketra.err"), kMalformedRecord);
  }
  return files;
}

// The bytes of the regular file `path`, empty when there is none (a link is none).
std::string plain_file_bytes(const fs::path& path) {
  return fs::is_regular_file(fs::symlink_status(path)) ? read_file(path) : "";
}

// What a clean run leaves.
RunFiles clean_run_files() {
  ScopedTempDir dir;
  write_archives(dir.path());
  const auto run = run_ketra(dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  return files_of(dir.path());
}

TEST(FileLinks, AKeptFileThatIsALinkEndsTheRunWithNothingWrittenThroughIt) {
  const RunFiles clean = clean_run_files();
  ASSERT_EQ(clean.bytes.size(), 5u);
  ASSERT_EQ(clean.error_records, 1u);
  const std::string before = "not the program's\r\n";
  // The day file of the second archive, with the error report's record; the others are all met
  // before the first archive, or at its end.
  for (const char* name :
       {"20151218.dls", "ketra.err", "ketra.shn", "ketra.fpr", "ketra.log", "ketra.jnl"}) {
    SCOPED_TRACE(name);
    ScopedTempDir dir;
    const fs::path work = dir.path() / "work";
    write_archives(work);
    const fs::path target = dir.path() / "elsewhere" / "target";
    fs::create_directories(target.parent_path());
    write_file(target, before);
    fs::create_symlink(target, work / name);

    const auto refused = run_ketra(work);
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_TRUE(mask_code_locations(refused.output)
                    .ends_with(ketra_test::termination_text(kErrPathFileAccess)))
        << refused.output;
    EXPECT_EQ(read_file(target), before);
    ASSERT_TRUE(fs::is_symlink(work / name));
    EXPECT_EQ(fs::read_symlink(work / name), target);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1)
        << "nothing made beside it";
    // The archives recorded are there whole, the one in hand taken back.
    const std::string ledger = plain_file_bytes(work / "ketra.shn");
    EXPECT_TRUE(clean.bytes.at("ketra.shn").starts_with(ledger)) << ledger;
    for (int day = 17; day <= 19; ++day) {
      const std::string day_file = "201512" + std::to_string(day) + ".dls";
      if (day_file == name) continue;
      const bool recorded = ledger.find("acc_" + std::to_string(day)) != std::string::npos;
      EXPECT_EQ(plain_file_bytes(work / day_file), recorded ? clean.bytes.at(day_file) : "")
          << day_file;
    }
    if (std::string_view(name) == "ketra.err" || name == std::string_view("20151218.dls")) {
      EXPECT_EQ(ledger, "acc_17122015.gz\r\n") << "the first archive recorded before";
    }

    fs::remove(work / name);
    const auto again = run_ketra(work);
    EXPECT_EQ(again.status, 0) << again.output;
    const RunFiles filed = files_of(work);
    EXPECT_EQ(filed.bytes, clean.bytes);
    EXPECT_EQ(filed.error_records, clean.error_records);
    EXPECT_EQ(read_file(target), before);
  }
}

// A work file is the program's scratch, made anew for every archive: a link under its name, to a
// file elsewhere, to none, to the archive that is copied or to the work log that is converted, is
// replaced, and what it names stays as it was.
TEST(FileLinks, AWorkFileThatIsALinkIsReplacedAndTheRunGoesOn) {
  const RunFiles clean = clean_run_files();
  for (const char* name : {"ketra.tmp", "ketra.gz", "ketra", "ketra.tpm", "unix2dos.out"}) {
    for (const char* named :
         {"elsewhere/target", "elsewhere/none", "work/logs/acc_17122015.gz", "work/ketra"}) {
      if (std::string_view(name) == "ketra" && std::string_view(named) == "work/ketra") continue;
      SCOPED_TRACE(std::string(name) + " -> " + named);
      ScopedTempDir dir;
      const fs::path work = dir.path() / "work";
      write_archives(work);
      fs::create_directories(dir.path() / "elsewhere");
      write_file(dir.path() / "elsewhere" / "target", "not the program's\r\n");
      const fs::path target = dir.path() / named;
      const bool kept = std::string_view(named) != "work/ketra";
      const bool existed = fs::exists(target);
      const std::string before = existed ? read_file(target) : "";
      fs::create_symlink(target, work / name);

      const auto run = run_ketra(work);
      EXPECT_EQ(run.status, 0) << run.output;
      const RunFiles filed = files_of(work);
      EXPECT_EQ(filed.bytes, clean.bytes);
      EXPECT_EQ(filed.error_records, clean.error_records);
      EXPECT_FALSE(fs::is_symlink(work / name));
      if (kept) {
        EXPECT_EQ(fs::exists(target), existed);
        if (existed) {
          EXPECT_EQ(read_file(target), before);
        }
      }
    }
  }
}

}  // namespace
}  // namespace ketra
