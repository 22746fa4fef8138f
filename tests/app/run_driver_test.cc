// Whole runs of the real binary: archives to day files, the ledger, the run log, the error
// report, the console, end marks and long lines, and the limits and safety of the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "archive_util.h"
#include "probe_util.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::gzip_member;
using ketra_test::log_line;
using ketra_test::read_file;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::write_archive;
using ketra_test::write_file;

// Expected console output is compared whole, so nearly every expected text begins with these
// banner lines.
const std::string kBanner = ketra_test::banner_lines();

// The lines that follow the banner. `directory` is given as the program prints it, with the
// closing backslash: ketra.pfd holds "logs", with or without a line end, and the console shows
// "logs\".
std::string path_lines(const std::string& directory) {
  return crlf_lines({"", "Der Pfad zu den Daten lautet: ", directory});
}

// Replaces the date and time after the words Start and End, which differ from run to run, so that
// the rest of the log can be compared byte for byte. A stamp of any other shape stays as it is and
// fails the comparison.
std::string mask_stamps(const std::string& log) {
  static const std::regex stamp("(Start|End) \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d");
  return std::regex_replace(log, stamp, "$1 MM-DD-YYYY HH:MM:SS");
}

// The day-file line of a line made by log_line.
std::string day_record(int day, int month, int year, int second, const std::string& path) {
  // `second` counts from midnight: 3617 on 17 May 2015 gives 01:00:17 and so the key
  // 20150517010017+0200. The key is 19 characters long, then comes one blank; the last test relies
  // on that width.
  char key[32];
  std::snprintf(key, sizeof key, "%04d%02d%02d%02d%02d%02d+0200", year, month, day,
                second / 3600 % 24, second / 60 % 60, second % 60);
  // The empty first entry lets the month number be the index. The table ends at June, so `month`
  // has to be 1 to 6.
  static const char* const kMonths[] = {"", "Jan", "Feb", "Mar", "Apr", "May", "Jun"};
  // snprintf cuts what does not fit, so `path` has to stay short enough for the whole record to
  // fit in 512 bytes.
  char record[512];
  std::snprintf(record, sizeof record,
                "%s 192.0.2.%d|-|-|%02d/%s/%04d:%02d:%02d:%02d +0200|GET %s HTTP/1.1|200|%d|-|"
                "ExampleAgent/1.0 (compatible; Test 5.1)|\r\n",
                key, second % 250 + 1, day, kMonths[month], year, second / 3600 % 24,
                second / 60 % 60, second % 60, path.c_str(), 100 + second);
  return record;
}

// The texts ketra.log gets for an archive. One with data leaves both, one without data only the
// first, since nothing of it is converted.
const std::string kCopied = "        1 Datei(en) kopiert.\r\n";
const std::string kConverted = "unix2dos: ketra -> unix2dos.out\r\n";

// The first run must file each line and record each archive; the second must find them all in the
// ledger and add nothing but its own Start and End to the log.
TEST(WholeRun, ThreeArchivesRunTwice) {
  // The relative paths used below lie in this directory, so it has to exist before the first file
  // is written.
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  std::map<int, std::string> want_day;
  for (int day = 17; day <= 19; ++day) {
    std::string log;
    // The archives get 2, 3 and 4 lines, so that each day has its own count in the console output
    // and a mixed-up count shows.
    for (int i = 0; i < day - 15; ++i) {
      // The lines of an archive are an hour apart, and the day sets the seconds: the third line of
      // day 18 has 7218, which is 02:00:18.
      const int second = 3600 * i + day;
      log += log_line(day, "May", 2015, second, "/p" + std::to_string(i));
      want_day[day] += day_record(day, 5, 2015, second, "/p" + std::to_string(i));
    }
    write_archive("logs/ex01" + std::to_string(day) + "052015.gz", gzip_member(log));
  }

  const auto first = run_ketra(dir.path());
  EXPECT_EQ(first.status, 0);
  // A date is printed without a line end, and its count follows only after the name of the next
  // archive. That is why "20150517" runs straight into "ex0118052015.gz" and " mit 2 Eintraegen."
  // stands below that name.
  EXPECT_EQ(first.output, kBanner + path_lines("logs\\") +
                              "Dateien: 3 \r\nex0117052015.gz\r\n"
                              "20150517ex0118052015.gz\r\n mit 2 Eintraegen.\r\n"
                              "20150518ex0119052015.gz\r\n mit 3 Eintraegen.\r\n"
                              "20150519 mit 4 Eintraegen.\r\n");
  for (int day = 17; day <= 19; ++day) {
    EXPECT_EQ(read_file("201505" + std::to_string(day) + ".dls"), want_day[day]) << day;
  }
  const std::string ledger = "ex0117052015.gz\r\nex0118052015.gz\r\nex0119052015.gz\r\n";
  EXPECT_EQ(read_file("ketra.shn"), ledger);

  const auto second = run_ketra(dir.path());
  EXPECT_EQ(second.status, 0);
  // With every archive skipped no day is begun, so the closing count of 0 has no date before it.
  EXPECT_EQ(second.output, kBanner + path_lines("logs\\") +
                               crlf_lines({"ex0117052015.gz schon verarbeitet.",
                                           "ex0118052015.gz schon verarbeitet.",
                                           "ex0119052015.gz schon verarbeitet.", "Dateien: 0 ",
                                           " mit 0 Eintraegen."}));
  EXPECT_EQ(read_file("ketra.shn"), ledger);
  // The day files must be the same as after the first run; a skipped archive that was still read
  // would append its lines a second time.
  for (int day = 17; day <= 19; ++day) {
    EXPECT_EQ(read_file("201505" + std::to_string(day) + ".dls"), want_day[day]) << day;
  }

  const std::string per_archive = kCopied + kConverted;
  // Both runs append to one log. The second copies and converts nothing, so its Start is followed
  // directly by its End.
  EXPECT_EQ(mask_stamps(read_file("ketra.log")),
            "===\r\nStart MM-DD-YYYY HH:MM:SS\r\n" + per_archive + per_archive + per_archive +
                "End MM-DD-YYYY HH:MM:SS\r\n"
                "===\r\nStart MM-DD-YYYY HH:MM:SS\r\nEnd MM-DD-YYYY HH:MM:SS\r\n");
  EXPECT_FALSE(fs::exists("ketra.err"));
  // The list names all three archives even after the second run, which handled none of them.
  EXPECT_EQ(read_file("ketra.tmp"),
            "ex0117052015.gz\r\nex0118052015.gz\r\nex0119052015.gz\r\n");
}

TEST(WholeRun, ArchiveWithoutDataIsReportedAndRecorded) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs");
  // This is a valid gzip member that unpacks to nothing, not a file of zero bytes.
  write_archive("logs/aa0101062006.gz", gzip_member(""));
  // Two gzip members in one file, one line in each. A reader that stops at the end of the first
  // member would count 1 entry instead of 2.
  write_archive("logs/ad0101062006.gz",
                gzip_member(log_line(1, "Jun", 2006, 1, "/m1")) +
                    gzip_member(log_line(1, "Jun", 2006, 2, "/m2")));

  const auto result = run_ketra(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, kBanner + path_lines("logs\\") +
                               crlf_lines({"Dateien: 2 ", "aa0101062006.gz",
                                           "ketra in aa0101062006.gz nicht vorhanden.",
                                           "ad0101062006.gz", "20060601 mit 2 Eintraegen."}));
  EXPECT_EQ(read_file("20060601.dls"),
            day_record(1, 6, 2006, 1, "/m1") + day_record(1, 6, 2006, 2, "/m2"));
  EXPECT_EQ(read_file("ketra.err"),
            crlf_lines({"KETRA Datei nicht vorhanden:", "GZ: aa0101062006.gz"}));
  // The archive without data gets its ledger line too, so a later run skips it rather than
  // reporting it again.
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"aa0101062006.gz", "ad0101062006.gz"}));
  // Three captures for an archive without data, four for one with data.
  EXPECT_EQ(mask_stamps(read_file("ketra.log")), "===\r\nStart MM-DD-YYYY HH:MM:SS\r\n" + kCopied +
                                                     kCopied + kConverted +
                                                     "End MM-DD-YYYY HH:MM:SS\r\n");
}

// Each word of the mask is a pattern in the log directory; names of the working directory that
// match a later word are never listed, nor copied in place of the log directory's file.
TEST(WholeRun, EveryMaskWordIsAPatternInTheLogDirectory) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs");
  write_archive("logs/ex0117052015.gz", gzip_member(log_line(17, "May", 2015, 5, "/x")));
  write_archive("logs/zz0118052015.gz", gzip_member(log_line(18, "May", 2015, 6, "/z")));
  // No word of the mask matches this name, so its day file 20150519.dls must not appear.
  write_archive("logs/yy0119052015.gz", gzip_member(log_line(19, "May", 2015, 7, "/y")));
  // Matches "zz*.gz" but lies in the working directory. Were it listed, the run would show its
  // name and leave 99991231.dls.
  write_file("zz0131129999.gz", gzip_member(log_line(31, "Dec", 9999, 5, "/never")));
  // Has the same name as an archive in logs but another line. If this file were copied instead,
  // 20150518.dls would hold "/never" in place of "/z".
  write_file("zz0118052015.gz", gzip_member(log_line(18, "May", 2015, 9, "/never")));

  const auto result = run_ketra(dir.path(), {"ex01*.gz", "zz*.gz"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, kBanner + path_lines("logs\\") +
                               "Dateien: 2 \r\nex0117052015.gz\r\n20150517zz0118052015.gz\r\n"
                               " mit 1 Eintraegen.\r\n20150518 mit 1 Eintraegen.\r\n");
  EXPECT_EQ(read_file("ketra.tmp"), crlf_lines({"ex0117052015.gz", "zz0118052015.gz"}));
  EXPECT_EQ(read_file("20150517.dls"), day_record(17, 5, 2015, 5, "/x"));
  EXPECT_EQ(read_file("20150518.dls"), day_record(18, 5, 2015, 6, "/z"));
  EXPECT_FALSE(fs::exists("99991231.dls"));
  EXPECT_FALSE(fs::exists("20150519.dls"));
  EXPECT_EQ(read_file("ketra.shn"), crlf_lines({"ex0117052015.gz", "zz0118052015.gz"}));
}

TEST(WholeRun, MalformedLinesAreReportedAndStillFiled) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs");
  const std::string good = log_line(1, "Jun", 2006, 7, "/g");
  // This line ends after the size, without the two quoted fields that follow in a good line, so it
  // splits into 7 fields and not 9.
  const std::string common = "192.0.2.9 - - [01/Jun/2006:08:00:00 +0200] \"GET / HTTP/1.0\" 200 5\n";
  // `good` already ends in a newline, so the added one makes an empty third line, which counts as
  // a single field.
  write_archive("logs/ex0101062006.gz", gzip_member(common + good + "\n"));

  const auto result = run_ketra(dir.path());
  EXPECT_EQ(result.status, 0);
  // The error for the first line comes before the date is printed, the one for the empty line
  // after it. The count of 3 shows that the malformed lines are filed as well.
  EXPECT_EQ(result.output, kBanner + path_lines("logs\\") +
                               "Dateien: 1 \r\nex0101062006.gz\r\nError in ketra.err (7).\r\n"
                               "20060601Error in ketra.err (1).\r\n"
                               " mit 3 Eintraegen.\r\n");
  const std::string good_record = day_record(1, 6, 2006, 7, "/g");
  // The key holds no blank, so the first blank ends it. The error report shows records without
  // their key.
  const std::string good_fields = good_record.substr(good_record.find(' ') + 1);
  std::string err = read_file("ketra.err");
  // These stamps stand alone on a line, without Start or End before them, so mask_stamps would not
  // find them.
  err = std::regex_replace(err, std::regex("\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d"), "STAMP");
  const std::string common_as_read = common.substr(0, common.size() - 1);
  // Under "Normallinie" stands the last good line before the malformed one, as read and as a
  // record. Both are empty for the first report, as no good line came earlier; the second report
  // shows `good`.
  EXPECT_EQ(err, "Anzahl ungleich 9: 7 \r\nSTAMP\r\nFehlerlinie:\r\n" + common_as_read +
                     "\r\n192.0.2.9|-|-|01/Jun/2006:08:00:00 +0200|GET / HTTP/1.0|200|5|\r\n"
                     "Normallinie:\r\n\r\n\r\n"
                     "Anzahl ungleich 9: 1 \r\nSTAMP\r\nFehlerlinie:\r\n\r\n|\r\n"
                     "Normallinie:\r\n" +
                     good.substr(0, good.size() - 1) + "\r\n" + good_fields);
  // The empty line is filed under the date of the line before it.
  const std::string day = read_file("20060601.dls");
  EXPECT_NE(day.find("20060601080000+0200 192.0.2.9|"), std::string::npos);
  EXPECT_NE(day.find("20060601000007+0200 |\r\n"), std::string::npos);
}

TEST(WholeRun, EveryFileAnArchiveWroteIsOnDiskBeforeItsLedgerLine) {
  if (const auto why = ketra_test::strace_unavailable()) GTEST_SKIP() << *why;
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs");
  // Two days in one archive, and a malformed line for the error report.
  write_archive("logs/ex0101062006.gz",
                gzip_member(log_line(1, "Jun", 2006, 5, "/a") + "malformed\n" +
                            log_line(2, "Jun", 2006, 6, "/b")));
  // The searches below depend on these options: -y prints the path of each descriptor as "<path>",
  // and -f follows threads and child processes. Only fdatasync and write are traced, so a file
  // synced through another call would count as never synced.
  const auto traced = ketra_test::run_child(
      {.program = {"strace", "-f", "-y", "-e", "trace=fdatasync,write", "-o", "trace.txt",
                   KETRA_BINARY},
       // The leak checker of a sanitized build cannot run traced.
       .environment = {"ASAN_OPTIONS=detect_leaks=0"},
       .output = ketra_test::Stream::kNull});
  ASSERT_EQ(traced.status, 0);
  const std::string trace = read_file("trace.txt");
  // Finds the write to the ledger by the descriptor's path and the first bytes written. Its offset
  // in the trace stands for the moment the archive is recorded.
  const auto ledger_line = trace.find("ketra.shn>, \"ex0101062006.gz");
  ASSERT_NE(ledger_line, std::string::npos) << trace;
  // The place of the first line of the trace that syncs `file`.
  const auto first_sync_of = [&](const std::string& file) {
    std::istringstream lines(trace);
    std::size_t place = 0;
    // `place` is the offset of the current line in the trace, comparable with `ledger_line`; the 1
    // is the newline that getline drops. After lines of 10 and 20 characters the third starts at
    // 32.
    for (std::string line; std::getline(lines, line); place += line.size() + 1) {
      if (line.find("fdatasync(") != std::string::npos && line.find(file) != std::string::npos) {
        return place;
      }
    }
    return std::string::npos;
  };
  // The slash and the closing bracket tie each match to a whole file name as strace prints it.
  for (const char* file : {"/20060601.dls>", "/20060602.dls>", "/ketra.err>"}) {
    const auto synced = first_sync_of(file);
    EXPECT_NE(synced, std::string::npos) << file << " never synced";
    EXPECT_LT(synced, ledger_line) << file << " synced after the ledger line";
  }
}

TEST(WholeRun, ConsoleClosedEarlyDoesNotCutTheRunShort) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs");
  write_archive("logs/ex0117052015.gz", gzip_member(log_line(17, "May", 2015, 5, "/x")));
  write_archive("logs/ex0118052015.gz", gzip_member(log_line(18, "May", 2015, 6, "/y")));
  // The reader of the console is gone before the run starts: every write to it meets a broken
  // pipe.
  ketra_test::Child run({.program = {KETRA_BINARY}});
  run.stop_reading();
  // Status 0, both ledger lines and the End line in the log together show that the run went on to
  // its end after its console was gone.
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(read_file("ketra.shn"), "ex0117052015.gz\r\nex0118052015.gz\r\n");
  EXPECT_EQ(read_file("20150518.dls"), day_record(18, 5, 2015, 6, "/y"));
  EXPECT_NE(read_file("ketra.log").find("End "), std::string::npos);
}

TEST(WholeRun, CommandLineLimitOf124Characters) {
  // The lengths count the backslash the program adds: 101 letters make 102, the longest that still
  // runs, and 102 letters make 103, the first that is refused.
  for (const int length : {102, 103}) {
    ScopedTempDir dir;
    const std::string directory(static_cast<std::size_t>(length - 1), 'd');
    fs::create_directory(directory);
    write_file("ketra.pfd", directory + "\r\n");
    const auto result = run_ketra(dir.path());
    if (length == 102) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.output, kBanner + path_lines(directory + "\\") +
                                   crlf_lines({"Dateien: 0 ", " mit 0 Eintraegen."}));
    } else {
      EXPECT_EQ(result.status, 1);
      // The addresses in the message are masked, as they are not part of what is tested. The byte
      // 0x84 is the umlaut in the console's code page, not UTF-8.
      EXPECT_EQ(ketra_test::mask_code_locations(result.output),
                kBanner + path_lines(directory + "\\") +
                    "\r\nUnzul\x84ssiger Funktionsaufruf in Zeile Keine Zeilennummer in Modul "
                    "KETRA    an Adresse XXXX:XXXX\r\n");
      // The refusal comes before the run log is opened, so not even a Start line is left.
      EXPECT_FALSE(fs::exists("ketra.log"));
    }
  }
}

TEST(WholeRun, DirectoryAndArchiveNamesAreNeverCommands) {
  ScopedTempDir dir;
  // Blanks, quotes, redirections, a pipe, an ampersand and a semicolon: a shell given this name
  // unquoted would split it, start other commands or create files such as "x".
  const std::string odd = "we ird \"q\" >x |y &z ;w";
  write_file("ketra.pfd", odd + "\r\n");
  const std::string archive = "a b;0101062006 >q|&.gz";
  write_archive(fs::path(odd) / archive, gzip_member(log_line(1, "Jun", 2006, 3, "/s")));

  const auto result = run_ketra(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("Dateien: 1 \r\n" + archive + "\r\n20060601 mit 1 Eintraegen."),
            std::string::npos)
      << result.output;
  EXPECT_EQ(read_file("ketra.shn"), archive + "\r\n");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  // The comparison is with the exact set, so a stray file made by a redirection, such as "x" or
  // "q", fails the test. A new work file of the program has to be added here.
  EXPECT_EQ(names, (std::set<std::string>{odd, "ketra.pfd", "ketra.tmp", "ketra.shn", "ketra.log",
                                          "ketra.tpm", "unix2dos.out", "ketra", "ketra.jnl",
                                          "ketra.fpr", "20060601.dls"}));
  std::set<std::string> in_logs;
  for (const auto& entry : fs::directory_iterator(dir.path() / odd)) {
    in_logs.insert(entry.path().filename().string());
  }
  EXPECT_EQ(in_logs, (std::set<std::string>{archive}));
}

// The permission bits of `path`.
fs::perms permissions_of(const char* path) { return fs::status(path).permissions(); }

TEST(WholeRun, LinkedArchiveIsNeitherListedNorCopiedAndWorkFilesAreTheOwners) {
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs");
  write_archive("logs/ex0117052015.gz", gzip_member(log_line(17, "May", 2015, 5, "/x")));
  // A link planted among the archives, to a file that was not to be read.
  write_file("secret", gzip_member(log_line(18, "May", 2015, 6, "/secret")));
  // The target is absolute because a relative one would be resolved from logs, where the link
  // lies, and the link would lead nowhere.
  fs::create_symlink(fs::absolute("secret"), "logs/ex0118052015.gz");
  write_archive("logs/ex0119052015.gz", "damaged: its copy stays behind");

  const auto first = run_ketra(dir.path());
  // The damaged archive makes the run end with 3, while the one before it in the list is still
  // handled.
  EXPECT_EQ(first.status, 3);
  EXPECT_EQ(first.output.find("ex0118052015.gz"), std::string::npos) << first.output;
  EXPECT_EQ(read_file("ketra.tmp"), crlf_lines({"ex0117052015.gz", "ex0119052015.gz"}));
  EXPECT_FALSE(fs::exists("20150518.dls"));
  EXPECT_EQ(read_file("ketra.gz"), "damaged: its copy stays behind");
  const fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;
  for (const char* work_file : {"ketra.gz", "ketra.tpm", "ketra.tmp", "unix2dos.out"}) {
    // The bits must be exactly read and write for the owner; any bit for group or others fails,
    // and so does a missing file.
    EXPECT_EQ(permissions_of(work_file), owner_only) << work_file;
  }

  // A good archive takes the place of the damaged one under the same name, and the next run must
  // end with status 0.
  write_archive("logs/ex0119052015.gz", gzip_member(log_line(19, "May", 2015, 7, "/y")));
  EXPECT_EQ(run_ketra(dir.path()).status, 0);
  for (const char* work_file : {"ketra", "unix2dos.out"}) {
    EXPECT_EQ(permissions_of(work_file), owner_only) << work_file;
  }
  // Writing through the link would have changed this file.
  EXPECT_EQ(read_file("secret"), gzip_member(log_line(18, "May", 2015, 6, "/secret")));
}

// The records of the error report: each malformed line as read and its record line.
std::vector<std::pair<std::string, std::string>> reported_lines(const std::string& report) {
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string heading = "Fehlerlinie:\r\n";
  // Each round starts at a heading and moves `at` past it, so the next search finds the following
  // one. The line and its record must each end in CR LF, as the report writes them.
  for (auto at = report.find(heading); at != std::string::npos; at = report.find(heading, at)) {
    at += heading.size();
    const auto line_end = report.find("\r\n", at);
    // The record starts 2 bytes after `line_end`, past the CR LF. With "abc" and "abc|" after the
    // first heading, `at` is 14, `line_end` 17 and `record_end` 23, so the record is the 4 bytes
    // from 19.
    const auto record_end = report.find("\r\n", line_end + 2);
    lines.emplace_back(report.substr(at, line_end - at),
                       report.substr(line_end + 2, record_end - line_end - 2));
  }
  return lines;
}

TEST(WholeRun, EndMarksInsideLinesAndOverlongLinesKeepEveryByte) {
  // The long line once plain and once with a NUL among its first 32,766 bytes: the NUL is
  // dropped, and the pieces are cut from the line as read without it.
  for (const bool nul_early : {false, true}) {
    SCOPED_TRACE(nul_early ? "a NUL early in the long line" : "a plain long line");
    ScopedTempDir dir;
    write_file("ketra.pfd", "logs");
    // 0x1A inside a line is a byte of it; as the log's last byte it is the end mark of old.
    write_archive("logs/ex0117052015.gz", gzip_member(log_line(17, "May", 2015, 1,
                                                               "/a\x1a"
                                                               "b") +
                                                      log_line(17, "May", 2015, 2, "/c") + "\x1a"));
    // A line of 40,000 bytes between two good ones.
    std::string overlong = "192.0.2.9 - - [18/May/2015:00:00:07 +0200] \"GET /";
    // Fills the line up to exactly 40,000 bytes, the last one being the closing quote. With no
    // fields after the request it is malformed, so its pieces land in the error report, where they
    // can be compared.
    overlong += std::string(40000 - overlong.size() - 1, 'p') + "\"";
    // Taken before the NUL goes in, since the line is expected back without it.
    const std::string as_read = overlong;
    // Byte 60 lies among the p's, which begin at 49, so neither the date nor the request's start
    // is touched.
    if (nul_early) overlong.insert(60, 1, '\0');
    write_archive("logs/ex0118052015.gz",
                  gzip_member(log_line(18, "May", 2015, 3, "/d") + overlong + "\n" +
                              log_line(18, "May", 2015, 4, "/e")));
    write_archive("logs/ex0119052015.gz", gzip_member(log_line(19, "May", 2015, 6, "/f")));
    // Day files of an earlier run: one with an end mark among its last bytes but not last, one
    // whose last byte is the end mark.
    const std::string inner_mark = "old\x1a" + std::string(50, 'o') + "\r\n";
    write_file("20150517.dls", inner_mark);
    write_file("20150519.dls", "older\r\n\x1a");

    const auto result = run_ketra(dir.path());
    EXPECT_EQ(result.status, 0) << result.output;
    // The old content stays whole, inner mark included, and the new records follow it. The log's
    // closing 0x1A yields no record. The literal is split because "b" is a hex digit and would
    // otherwise become part of the escape.
    EXPECT_EQ(read_file("20150517.dls"), inner_mark +
                                             day_record(17, 5, 2015, 1,
                                                        "/a\x1a"
                                                        "b") +
                                             day_record(17, 5, 2015, 2, "/c"));
    // The end mark that closed the old file is gone and the new record takes its place; left
    // there, it would stand in the middle of the file.
    EXPECT_EQ(read_file("20150519.dls"), "older\r\n" + day_record(19, 5, 2015, 6, "/f"));

    // The long line comes as two pieces, each reported and filed whole; nothing else is reported.
    const auto pieces = reported_lines(read_file("ketra.err"));
    ASSERT_EQ(pieces.size(), 2u);
    // The first piece has 32,766 bytes and the second the remaining 7,234.
    EXPECT_EQ(pieces[0].first, as_read.substr(0, 32766));
    EXPECT_EQ(pieces[1].first, as_read.substr(32766));
    const std::string day = read_file("20150518.dls");
    const std::string first = day_record(18, 5, 2015, 3, "/d");
    const std::string last = day_record(18, 5, 2015, 4, "/e");
    EXPECT_EQ(day.substr(0, first.size()), first);
    EXPECT_EQ(day.substr(day.size() - last.size()), last);
    // The blank before the record ends its key and the CR LF ends its line, so a match proves that
    // the piece was filed uncut. On failure only 40 characters are printed, as a record can be
    // over 32,000 long.
    for (const auto& [line, record] : pieces) {
      EXPECT_NE(day.find(" " + record + "\r\n"), std::string::npos) << record.substr(0, 40);
    }
    // One line each for "/d" and "/e" and two for the pieces.
    EXPECT_EQ(std::count(day.begin(), day.end(), '\n'), 4);
    EXPECT_EQ(read_file("ketra.shn"),
              crlf_lines({"ex0117052015.gz", "ex0118052015.gz", "ex0119052015.gz"}));
  }
}

TEST(WholeRun, RealLogSplitByDayLandsLineForLine) {
  const fs::path data = fs::path(KETRA_DATA_DIR) / "access-2015-05.log";
  if (!fs::exists(data)) GTEST_SKIP() << "no " << data;
  ScopedTempDir dir;
  write_file("ketra.pfd", "logs\r\n");
  std::ifstream in(data, std::ios::binary);
  std::map<std::string, std::string> archive_of_day;  // DDMMYYYY -> log text
  std::vector<std::pair<std::string, std::string>> lines;  // (YYYYMMDD, line)
  for (std::string line; std::getline(in, line);) {
    const auto open = line.find('[');
    ASSERT_NE(open, std::string::npos);
    // The offsets follow from a stamp such as [17/May/2015:10:05:03 +0000]: the day starts 1 after
    // the bracket, the month 4 and the year 8.
    const std::string day = line.substr(open + 1, 2);
    const std::string year = line.substr(open + 8, 4);
    // The month is written as a fixed "05" below, so a line of any other month has to stop the
    // test.
    ASSERT_EQ(line.substr(open + 4, 3), "May");
    archive_of_day[day + "05" + year] += line + "\n";
    lines.emplace_back(year + "05" + day, line);
  }
  for (const auto& [date, text] : archive_of_day) {
    write_archive("logs/acc1" + date + ".gz", gzip_member(text));
  }

  const auto result = run_ketra(dir.path());
  EXPECT_EQ(result.status, 0);
  // These names and counts belong to this one data file, 10,000 lines over four days; another log
  // needs new numbers here and new days in the loop below.
  EXPECT_EQ(result.output, kBanner + path_lines("logs\\") +
                               "Dateien: 4 \r\nacc117052015.gz\r\n"
                               "20150517acc118052015.gz\r\n mit 1632 Eintraegen.\r\n"
                               "20150518acc119052015.gz\r\n mit 2893 Eintraegen.\r\n"
                               "20150519acc120052015.gz\r\n mit 2896 Eintraegen.\r\n"
                               "20150520 mit 2579 Eintraegen.\r\n");
  // Every line is in its own day's file, in input order: its first field and its timestamp.
  std::map<std::string, std::istringstream> day_files;
  for (const char* day : {"20150517", "20150518", "20150519", "20150520"}) {
    day_files[day].str(read_file(std::string(day) + ".dls"));
  }
  for (const auto& [day, line] : lines) {
    std::string record;
    ASSERT_TRUE(std::getline(day_files[day], record)) << line;
    // getline takes the newline off but leaves the carriage return, which shows that the record
    // ends in CR LF.
    ASSERT_EQ(record.back(), '\r');
    EXPECT_EQ(record.substr(0, 8), day);
    const std::string first_field = line.substr(0, line.find(' '));
    // The key of 19 characters and its blank fill places 0 to 19, so the first field starts at 20.
    // The bar after it makes sure the field is not merely a prefix.
    EXPECT_EQ(record.substr(20, first_field.size() + 1), first_field + "|") << line;
    const auto open = line.find('[');
    const std::string stamp = line.substr(open + 1, line.find(']') - open - 1);
    EXPECT_NE(record.find("|" + stamp + "|"), std::string::npos) << line;
  }
  // One record was read for each input line, so whatever is left in a stream was filed twice or
  // under the wrong day.
  for (auto& [day, stream] : day_files) {
    std::string extra;
    EXPECT_FALSE(std::getline(stream, extra)) << day << " has more lines";
  }
}

}  // namespace
