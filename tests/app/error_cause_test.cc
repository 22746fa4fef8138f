// What a run says on standard error, one line in the locale's character set, beside a console
// whose bytes stay as they were: the file and the system's reason after a fatal end that a
// system call caused, with the error number that the errno means; the command line over the
// limit of 124 characters; and a listing in which no file matches the mask. Faults go through
// the seam in a forked child (under the C locale); the other runs are the real binary.
#include <gtest/gtest.h>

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
using ketra_test::ChildOptions;
using ketra_test::crlf_lines;
using ketra_test::gzip_member;
using ketra_test::log_line;
using ketra_test::mask_code_locations;
using ketra_test::read_file;
using ketra_test::run_child;
using ketra_test::ScopedTempDir;
using ketra_test::Stream;
using ketra_test::termination_text;
using ketra_test::write_archive;
using ketra_test::write_file;

const std::string kBanner = ketra_test::banner_lines();
const std::string kPathLines = crlf_lines({"", "Der Pfad zu den Daten lautet: ", "logs\\"});
const std::string kArchive = "ex0101062006.gz";

// A fault of the kind a working directory that cannot be written, or a read-only file system,
// gives at one of the places a run writes; the error number it must end with; the line that
// must name it on standard error.
struct CauseCase {
  const char* label;
  std::vector<Fault> faults;
  ErrorNumber number;
  std::string cause;
};

TEST(ErrorCause, RefusedWritesEndWithTheirMeaningAndNameTheFile) {
  const CauseCase cases[] = {
      // The listing is the first file a run makes: where a working directory that cannot be
      // written shows first.
      {"listing, access denied",
       {{FaultOperation::kOpen, "ketra.tmp", EACCES, 0}},
       kErrPathFileAccess,
       "ketra: ketra.tmp: Permission denied\n"},
      {"listing, not permitted",
       {{FaultOperation::kOpen, "ketra.tmp", EPERM, 0}},
       kErrPathFileAccess,
       "ketra: ketra.tmp: Operation not permitted\n"},
      {"listing, read-only file system",
       {{FaultOperation::kOpen, "ketra.tmp", EROFS, 0}},
       kErrPermissionDenied,
       "ketra: ketra.tmp: Read-only file system\n"},
      // Refused for reading and writing, the run log is tried for writing alone.
      {"run log, read-only file system",
       {{FaultOperation::kOpen, "ketra.log", EROFS, 0},
        {FaultOperation::kOpen, "ketra.log", EROFS, 0}},
       kErrPermissionDenied,
       "ketra: ketra.log: Read-only file system\n"},
      {"copy of the archive, access denied",
       {{FaultOperation::kOpen, "ketra.gz", EACCES, 0}},
       kErrPathFileAccess,
       "ketra: ketra.gz: Permission denied\n"},
      {"unpacking, read-only file system",
       {{FaultOperation::kWrite, "ketra", EROFS, 0}},
       kErrPermissionDenied,
       "ketra: ketra: Read-only file system\n"},
      {"conversion, access denied",
       {{FaultOperation::kWrite, "unix2dos.out", EACCES, 0}},
       kErrPathFileAccess,
       "ketra: unix2dos.out: Permission denied\n"},
      {"journal, read-only file system",
       {{FaultOperation::kWrite, "ketra.jnl", EROFS, 0}},
       kErrPermissionDenied,
       "ketra: ketra.jnl: Read-only file system\n"},
      {"day file, read-only file system",
       {{FaultOperation::kWrite, "20060601.dls", EROFS, 0}},
       kErrPermissionDenied,
       "ketra: 20060601.dls: Read-only file system\n"},
      {"ledger synced, not permitted",
       {{FaultOperation::kSync, "ketra.shn", EPERM, 0}},
       kErrPathFileAccess,
       "ketra: ketra.shn: Operation not permitted\n"},
  };
  for (const CauseCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    write_archive("logs/" + kArchive, gzip_member(log_line(1, "Jun", 2006, 10, "/a")));
    const auto result = ketra_test::run_with_faults(c.faults);
    EXPECT_EQ(result.status, 1);
    const std::string console = mask_code_locations(result.output);
    EXPECT_TRUE(console.ends_with(termination_text(c.number))) << console;
    EXPECT_EQ(console.find("ketra: "), std::string::npos) << "the cause stays off the console";
    EXPECT_EQ(result.error, c.cause);
    EXPECT_EQ(read_file("ketra.shn"), "");
  }
  // Where the listing fails, the console is the one before the listing, then the message.
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/" + kArchive, gzip_member(log_line(1, "Jun", 2006, 10, "/a")));
  const auto result = ketra_test::run_with_faults(cases[0].faults);
  EXPECT_EQ(mask_code_locations(result.output),
            kBanner + kPathLines + termination_text(kErrPathFileAccess));
}

// The character set of a line on standard error that the program adds, by the locale.
struct LocaleCase {
  const char* locale;
  std::string at_most;  // "höchstens" in that character set
};

const LocaleCase kLocales[] = {
    {"C", "hoechstens"},
    {"C.UTF-8", "h\xC3\xB6"
                "chstens"},
    {"de_DE.CP850", "h\x94"
                    "chstens"},
};

// A log directory whose listing command passes the limit of 124 characters: error 5, and the
// command line with its length on standard error. A short symbolic link to the directory, named
// in ketra.pfd instead, is the remedy.
TEST(ErrorCause, ACommandLineOverTheLimitIsNamed) {
  ScopedTempDir dir;
  const std::string directory = "logs-" + std::string(100, 'd');
  write_archive(directory + "/" + kArchive, gzip_member(log_line(1, "Jun", 2006, 10, "/a")));
  write_file("ketra.pfd", directory + "\r\n");
  const std::string command = "dir " + directory + "\\*.gz /b >ketra.tmp";
  ASSERT_GT(command.size(), 124u);
  for (const LocaleCase& c : kLocales) {
    SCOPED_TRACE(c.locale);
    const auto result = run_child({.program = {KETRA_BINARY},
                                   .environment = {std::string("LC_ALL=") + c.locale},
                                   .error = Stream::kErrorPipe});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(mask_code_locations(result.output),
              kBanner +
                  crlf_lines({"", "Der Pfad zu den Daten lautet: ", directory + "\\"}) +
                  termination_text(kErrIllegalCall));
    EXPECT_EQ(result.error, "ketra: Befehlszeile mit " + std::to_string(command.size()) +
                                " Zeichen, " + c.at_most + " 124: " + command + "\n");
  }
  fs::create_directory_symlink(directory, "l");
  write_file("ketra.pfd", "l\r\n");
  const auto linked = run_child({.program = {KETRA_BINARY}, .error = Stream::kErrorPipe});
  EXPECT_EQ(linked.status, 0) << linked.output;
  EXPECT_EQ(linked.error, "");
  EXPECT_EQ(read_file("ketra.shn"), kArchive + "\r\n");
}

// A listing in which no file of the log directory matches the mask: the run goes on as before
// and ends with success, and standard error names the mask as given and the directory as the
// console shows it. A listing of archives all handled before is no empty listing.
TEST(ErrorCause, AMaskThatMatchesNothingIsNamed) {
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    bool archive;  // the log directory holds an archive
    std::string error;
  } cases[] = {
      {"mistyped mask", {"ex99*.gz"}, true, "ketra: Keine Datei passt zu ex99*.gz in logs\\.\n"},
      {"mask of two words, as given",
       {"Ex99*.GZ", "x*"},
       true,
       "ketra: Keine Datei passt zu Ex99*.GZ x* in logs\\.\n"},
      {"empty log directory", {}, false, "ketra: Keine Datei passt zu *.gz in logs\\.\n"},
      {"an archive matches", {}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs\r\n");
    fs::create_directory("logs");
    if (c.archive) {
      write_archive("logs/" + kArchive, gzip_member(log_line(1, "Jun", 2006, 10, "/a")));
    }
    ChildOptions options{.program = {KETRA_BINARY},
                         .environment = {"LC_ALL=C"},
                         .error = Stream::kErrorPipe};
    options.program.insert(options.program.end(), c.arguments.begin(), c.arguments.end());
    const auto result = run_child(options);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.error, c.error);
    if (!c.error.empty()) {
      EXPECT_TRUE(result.output.starts_with(kBanner + kPathLines + crlf_lines({"Dateien: 0 "})))
          << result.output;
    }
    // Run again, every archive now handled: the listing holds them, so nothing is said.
    const auto again = run_child(options);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(again.error, c.error);
  }
}

}  // namespace
}  // namespace ketra
