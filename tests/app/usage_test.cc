// The program's own options, end to end: -h/--help and -V/--version answer and end at once, an
// unknown option is named on standard error, "--" ends the options, and none of the answers
// touches a file; their texts follow the locale's character set with LF line ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/usage.h"
#include "archive_util.h"
#include "probe_util.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::ChildOptions;
using ketra_test::gzip_member;
using ketra_test::log_line;
using ketra_test::read_file;
using ketra_test::run_child;
using ketra_test::ScopedTempDir;
using ketra_test::Stream;
using ketra_test::write_archive;
using ketra_test::write_file;

// Lines each ended by LF.
std::string lf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The usage text as written under a locale that does not name UTF-8: code page 850, LF. The
// program's own definition of it, which the binary's answers must show byte for byte.
const std::string kUsage = ketra::usage_text();

// The same text under a UTF-8 locale: the few letters beyond ASCII that it holds, in UTF-8.
std::string in_utf8(const std::string& cp850) {
  std::string text;
  for (const char c : cp850) {
    switch (static_cast<unsigned char>(c)) {
      case 0x84:
        text += "\xC3\xA4";
        break;  // a umlaut
      case 0x94:
        text += "\xC3\xB6";
        break;  // o umlaut
      case 0x81:
        text += "\xC3\xBC";
        break;  // u umlaut
      case 0xE1:
        text += "\xC3\x9F";
        break;  // sharp s
      default:
        text += c;
        break;
    }
  }
  return text;
}

const std::string kVersion =
    lf_lines({"ketra 1.0", "Ketra-Entwickler, Version 1.0 vom 1. Juni 2006."});

std::string unknown_option(const std::string& option) {
  return "ketra: Ung\x81ltige Option: " + option + "\nHilfe: ketra --help\n";
}

// Everything a directory holds, recursively: each entry's bytes (or its kind), mode and
// modification time, so that a file written, created, removed or merely touched shows.
std::map<std::string, std::string> snapshot(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    struct stat status {};
    lstat(entry.path().c_str(), &status);
    std::ostringstream state;
    state << status.st_mode << " " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec << " ";
    if (entry.is_regular_file()) state << read_file(entry.path());
    entries[fs::relative(entry.path(), directory).string()] = state.str();
  }
  return entries;
}

// A working directory that a run would change: a path file and one archive.
void prepare_working_directory() {
  write_file("ketra.pfd", "logs\r\n");
  write_archive("logs/ex0117052015.gz", gzip_member(log_line(17, "May", 2015, 1, "/a")));
  write_archive("logs/ex0118052015.gz", gzip_member(log_line(18, "May", 2015, 2, "/b")));
}

struct Streams {
  int status = -1;
  std::string output;
  std::string error;
};

// Runs ketra in the current directory twice, once to read its standard output and once its
// standard error, under `locale` (LC_ALL).
Streams run_with_streams(const std::vector<std::string>& arguments, const std::string& locale) {
  ChildOptions options{.program = {KETRA_BINARY}, .environment = {"LC_ALL=" + locale}};
  options.program.insert(options.program.end(), arguments.begin(), arguments.end());
  options.error = Stream::kNull;
  const auto output = run_child(options);
  options.output = Stream::kNull;
  options.error = Stream::kPipe;
  const auto error = run_child(options);
  EXPECT_EQ(output.status, error.status);
  return {output.status, output.output, error.output};
}

TEST(ProgramOptions, AnsweredWithoutTouchingAFile) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string error;
  } cases[] = {
      {{"-h"}, 0, kUsage, ""},
      {{"--help"}, 0, kUsage, ""},
      {{"-V"}, 0, kVersion, ""},
      {{"--version"}, 0, kVersion, ""},
      // The first option decides, wherever it stands, whatever follows it.
      {{"--help", "*.gz"}, 0, kUsage, ""},
      {{"*.gz", "--version"}, 0, kVersion, ""},
      {{"-V", "--bogus"}, 0, kVersion, ""},
      {{"ex01*.gz", "--bogus", "--help"}, 2, "", unknown_option("--bogus")},
      // Unknown options, a lone "-" and bundles among them.
      {{"--hilfe"}, 2, "", unknown_option("--hilfe")},
      {{"--HELP"}, 2, "", unknown_option("--HELP")},
      {{"-help"}, 2, "", unknown_option("-help")},
      {{"-"}, 2, "", unknown_option("-")},
      {{"-hV"}, 2, "", unknown_option("-hV")},
      {{"--help=x"}, 2, "", unknown_option("--help=x")},
      {{"---"}, 2, "", unknown_option("---")},
      // The option's bytes are the user's: shown as given.
      {{"--ma\xC3\x9F"}, 2, "", unknown_option("--ma\xC3\x9F")},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& argument : c.arguments) name += argument + " ";
    ScopedTempDir dir;
    prepare_working_directory();
    const auto before = snapshot(dir.path());
    const Streams result = run_with_streams(c.arguments, "C");
    EXPECT_EQ(result.status, c.status) << name;
    EXPECT_EQ(result.output, c.output) << name;
    EXPECT_EQ(result.error, c.error) << name;
    EXPECT_EQ(snapshot(dir.path()), before) << name;
  }
}

// After "--" every word is a mask word, even one that starts with "-"; "--" alone leaves the
// default mask. Each is a whole run, banner and all.
TEST(ProgramOptions, MaskWordsAfterTheEndOfOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::string ledger;
  } cases[] = {
      {{"--"}, "ex0117052015.gz\r\nex0118052015.gz\r\n"},
      {{"--", "EX0118*.gz"}, "ex0118052015.gz\r\n"},
      {{"ex0117*", "--", "-h"}, "ex0117052015.gz\r\n"},
      {{"--", "-h", "--version", "--"}, ""},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& argument : c.arguments) name += argument + " ";
    ScopedTempDir dir;
    prepare_working_directory();
    const Streams result = run_with_streams(c.arguments, "C");
    EXPECT_EQ(result.status, 0) << name;
    EXPECT_TRUE(result.output.starts_with(ketra_test::banner_lines())) << name << result.output;
    EXPECT_EQ(result.error, "") << name;
    // Both runs read the same directory: the second finds the first one's archives done.
    EXPECT_EQ(fs::exists("ketra.shn") ? read_file("ketra.shn") : "", c.ledger) << name;
  }
}

// The locale decides the character set of these texts (the first of LC_ALL, LC_CTYPE and LANG
// that is set), never whether they reach a terminal; line ends are LF either way.
TEST(ProgramOptions, TextsInTheLocalesCharacterSet) {
  struct Case {
    std::vector<std::string> environment;
    bool utf8;
  } cases[] = {
      {{"LC_ALL=C.UTF-8"}, true},
      {{"LC_ALL=de_DE.utf8"}, true},
      {{"LC_ALL=de_DE.Utf-8"}, true},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=de_DE.UTF8"}, true},
      {{"LC_ALL=C"}, false},
      {{"LC_ALL=POSIX", "LANG=C.UTF-8"}, false},
      {{"LC_ALL=", "LC_CTYPE=de_DE.ISO-8859-1", "LANG=C.UTF-8"}, false},
      {{"LC_ALL=", "LC_CTYPE=", "LANG="}, false},
  };
  for (const auto& c : cases) {
    const std::string name = c.environment.back();
    ScopedTempDir dir;
    const auto help =
        run_child({.program = {KETRA_BINARY, "--help"}, .environment = c.environment});
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_EQ(help.output, c.utf8 ? in_utf8(kUsage) : kUsage) << name;
    const auto bad = run_child({.program = {KETRA_BINARY, "-x"},
                                .environment = c.environment,
                                .output = Stream::kNull,
                                .error = Stream::kPipe});
    EXPECT_EQ(bad.status, 2) << name;
    EXPECT_EQ(bad.output, c.utf8 ? in_utf8(unknown_option("-x")) : unknown_option("-x")) << name;
    EXPECT_TRUE(fs::is_empty(dir.path())) << name;
  }
}

TEST(ProgramOptions, UsageFitsAnEightyColumnConsole) {
  std::istringstream in(kUsage);
  for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(ProgramOptions, UsageOnATerminalAsWhenRedirectedAndWithoutAKeyWait) {
  if (const auto why = ketra_test::pseudo_terminal_unavailable()) GTEST_SKIP() << *why;
  struct Case {
    const char* locale;
    std::string shown;
  } cases[] = {
      {"C.UTF-8", in_utf8(kUsage)},
      {"C", kUsage},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    ketra_test::Child run({.program = {KETRA_BINARY, "--help"},
                           .environment = {std::string("LC_ALL=") + c.locale},
                           .input = ketra_test::Stream::kTerminal,
                           .output = ketra_test::Stream::kTerminal});
    ASSERT_TRUE(run.wait_for_end(std::chrono::seconds(10))) << c.locale << ": waits";
    EXPECT_EQ(run.status(), 0) << c.locale;
    // The terminal's own output processing turns each LF into CR LF on its way to the test.
    std::string shown;
    for (const char byte : c.shown) {
      if (byte == '\n') shown += '\r';
      shown += byte;
    }
    EXPECT_EQ(run.output(), shown) << c.locale;
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.locale;
  }
}

}  // namespace
