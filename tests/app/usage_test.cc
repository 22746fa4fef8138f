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

// The usage text in code page 850 with LF line ends, as a locale naming code page 850 shows it. The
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

// The same text under any other locale (C, POSIX, unset among them): ASCII, umlauts spelt out.
std::string in_ascii(const std::string& cp850) {
  std::string text;
  for (const char c : cp850) {
    switch (static_cast<unsigned char>(c)) {
      case 0x84: text += "ae"; break;
      case 0x94: text += "oe"; break;
      case 0x81: text += "ue"; break;
      case 0x8E: text += "Ae"; break;
      case 0x99: text += "Oe"; break;
      case 0x9A: text += "Ue"; break;
      case 0xE1: text += "ss"; break;
      default: text += c; break;
    }
  }
  return text;
}

const std::string kVersion =
    lf_lines({"ketra 1.0", "Ketra-Entwickler, Version 1.0 vom 1. Juni 2006."});

// The message for an unknown option under the C locale: the program's text in ASCII, the
// option's bytes as given.
std::string unknown_option(const std::string& option) {
  return "ketra: Ungueltige Option: " + option + "\nHilfe: ketra --help\n";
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
      {{"-h"}, 0, in_ascii(kUsage), ""},
      {{"--help"}, 0, in_ascii(kUsage), ""},
      {{"-V"}, 0, kVersion, ""},
      {{"--version"}, 0, kVersion, ""},
      // The first option decides, wherever it stands, whatever follows it.
      {{"--help", "*.gz"}, 0, in_ascii(kUsage), ""},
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
    std::string error = "";
  } cases[] = {
      {{"--"}, "ex0117052015.gz\r\nex0118052015.gz\r\n"},
      {{"--", "EX0118*.gz"}, "ex0118052015.gz\r\n"},
      {{"ex0117*", "--", "-h"}, "ex0117052015.gz\r\n"},
      // A mask that matches nothing is named, as the user gave it.
      {{"--", "-h", "--version", "--"},
       "",
       "ketra: Keine Datei passt zu -h --version -- in logs\\.\n"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& argument : c.arguments) name += argument + " ";
    ScopedTempDir dir;
    prepare_working_directory();
    const Streams result = run_with_streams(c.arguments, "C");
    EXPECT_EQ(result.status, 0) << name;
    EXPECT_TRUE(result.output.starts_with(ketra_test::banner_lines())) << name << result.output;
    EXPECT_EQ(result.error, c.error) << name;
    // Both runs read the same directory: the second finds the first one's archives done.
    EXPECT_EQ(fs::exists("ketra.shn") ? read_file("ketra.shn") : "", c.ledger) << name;
  }
}

enum class Shown { kUtf8, kCp850, kAscii };

// A text of the program, given in code page 850, as it is shown in `shown`.
std::string shown_as(const std::string& cp850, Shown shown) {
  switch (shown) {
    case Shown::kUtf8:
      return in_utf8(cp850);
    case Shown::kCp850:
      return cp850;
    case Shown::kAscii:
      break;
  }
  return in_ascii(cp850);
}

// The locale decides the character set of the program's own texts (the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty), never whether they reach a terminal: the usage,
// the message for an unknown option, and the console of a run on a terminal, here the stop for
// a log directory that is not there. Line ends are LF on a terminal and in the answers; a
// redirected console keeps code page 850 and CR LF whatever the locale.
TEST(ProgramOptions, TextsInTheLocalesCharacterSet) {
  const bool terminal = !ketra_test::pseudo_terminal_unavailable();
  struct Case {
    std::vector<std::string> environment;  // a name without "=" is left out
    Shown shown;
  } cases[] = {
      {{"LC_ALL=C", "LC_CTYPE", "LANG"}, Shown::kAscii},
      {{"LC_ALL=POSIX", "LC_CTYPE", "LANG=C.UTF-8"}, Shown::kAscii},
      {{"LC_ALL", "LC_CTYPE", "LANG"}, Shown::kAscii},
      {{"LC_ALL=", "LC_CTYPE=", "LANG="}, Shown::kAscii},
      {{"LC_ALL=C.UTF-8", "LC_CTYPE", "LANG"}, Shown::kUtf8},
      {{"LC_ALL=de_DE.utf8", "LC_CTYPE=C", "LANG=C"}, Shown::kUtf8},
      {{"LC_ALL=de_DE.Utf-8", "LC_CTYPE", "LANG"}, Shown::kUtf8},
      {{"LC_ALL=de_DE.CP850", "LC_CTYPE", "LANG=C.UTF-8"}, Shown::kCp850},
      {{"LC_ALL=de_DE.ibm850", "LC_CTYPE", "LANG"}, Shown::kCp850},
      // Empty ones are passed over; LC_CTYPE comes before LANG.
      {{"LC_ALL=", "LC_CTYPE=", "LANG=de_DE.UTF8"}, Shown::kUtf8},
      {{"LC_ALL", "LC_CTYPE=de_DE.IBM850", "LANG=C.UTF-8"}, Shown::kCp850},
      {{"LC_ALL=", "LC_CTYPE=de_DE.ISO-8859-1", "LANG=C.UTF-8"}, Shown::kAscii},
      {{"LC_ALL", "LC_CTYPE", "LANG=de_DE.cp850"}, Shown::kCp850},
  };
  const std::string missing_directory_notice =
      "Bitte pr\x81"
      "fen Sie den Pfad in der Datei KETRA.PFD.";
  for (const auto& c : cases) {
    std::string name;
    for (const auto& entry : c.environment) name += entry + " ";
    ScopedTempDir dir;
    const auto help =
        run_child({.program = {KETRA_BINARY, "--help"}, .environment = c.environment});
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_EQ(help.output, shown_as(kUsage, c.shown)) << name;
    const auto bad = run_child({.program = {KETRA_BINARY, "-x\xC3\x9F"},
                                .environment = c.environment,
                                .output = Stream::kNull,
                                .error = Stream::kPipe});
    EXPECT_EQ(bad.status, 2) << name;
    EXPECT_EQ(bad.output, shown_as("ketra: Ung\x81ltige Option: ", c.shown) + "-x\xC3\x9F\n" +
                              "Hilfe: ketra --help\n")
        << name;
    EXPECT_TRUE(fs::is_empty(dir.path())) << name;

    // A run whose log directory is not there stops with the notice above.
    write_file("ketra.pfd", "no-such-directory\r\n");
    const auto redirected = run_child({.program = {KETRA_BINARY}, .environment = c.environment});
    EXPECT_EQ(redirected.status, 2) << name;
    EXPECT_NE(redirected.output.find(missing_directory_notice + "\r\n"), std::string::npos)
        << name << redirected.output;
    if (!terminal) continue;
    ketra_test::Child run({.program = {KETRA_BINARY},
                           .environment = c.environment,
                           .output = Stream::kTerminal});
    ASSERT_TRUE(run.wait_for_end(std::chrono::seconds(10))) << name;
    EXPECT_EQ(run.status(), 2) << name;
    // The terminal's own output processing turns each LF into CR LF on its way to the test.
    EXPECT_NE(run.output().find("\r\n" + shown_as(missing_directory_notice, c.shown) + "\r\n"),
              std::string::npos)
        << name << run.output();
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
      {"C", in_ascii(kUsage)},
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
