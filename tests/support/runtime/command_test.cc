// The commands of the program: the line each builder writes, the length limit, where the output
// goes; and the command-line tail.
#include "support/runtime/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "failure_util.h"
#include "run_util.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;

using ketra_test::error_of;
using ketra_test::read_file;
using ketra_test::write_file;

using Words = std::vector<std::string>;

// Each builder's line and what the interpreter is given; the words are taken whole, whatever
// they hold.
TEST(CommandLine, EveryBuilderWritesItsLineFromItsWords) {
  struct Case {
    CommandLine command;
    std::string text;
    std::string verb;
    Words args;
    std::string output_target;
  } cases[] = {
      {CommandLine::copy_over("D:\\logs\\ex0117052015.gz", "ketra.gz", "ketra.tpm"),
       "copy D:\\logs\\ex0117052015.gz ketra.gz /y >ketra.tpm", "copy",
       {"D:\\logs\\ex0117052015.gz", "ketra.gz", "/y"}, "ketra.tpm"},
      {CommandLine::copy_over("a b>c \"d\".gz", "ketra.gz", "ketra.tpm"),
       "copy a b>c \"d\".gz ketra.gz /y >ketra.tpm", "copy", {"a b>c \"d\".gz", "ketra.gz", "/y"},
       "ketra.tpm"},
      {CommandLine::copy_append("ketra.log", "ketra.tpm", kNul),
       "copy ketra.log + ketra.tpm ketra.log >nul", "copy",
       {"ketra.log", "+", "ketra.tpm", "ketra.log"}, "nul"},
      {CommandLine::del("ketra", "ketra.tpm"), "del ketra >ketra.tpm", "del", {"ketra"},
       "ketra.tpm"},
      {CommandLine::call("gzip.exe", {"-dN", "ketra"}, kNul), "call gzip.exe -dN ketra >nul",
       "call", {"gzip.exe", "-dN", "ketra"}, "nul"},
      {CommandLine::call("unix2dos.exe", {"ketra"}, "ketra.tpm"),
       "call unix2dos.exe ketra >ketra.tpm", "call", {"unix2dos.exe", "ketra"}, "ketra.tpm"},
      {CommandLine::call("gzip.exe", {}, kNul), "call gzip.exe >nul", "call", {"gzip.exe"},
       "nul"},
      // A mask that begins with a blank leaves the directory as a pattern of its own; the
      // word after it is still a pattern in the directory.
      {CommandLine::dir("D:\\logs\\", " *.gz", "ketra.tmp"), "dir D:\\logs\\ *.gz /b >ketra.tmp",
       "dir", {"D:\\logs\\", "D:\\logs\\*.gz", "/b"}, "ketra.tmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.command.text(), c.text);
    EXPECT_EQ(c.command.verb(), c.verb) << c.text;
    EXPECT_EQ(c.command.args(), c.args) << c.text;
    EXPECT_EQ(c.command.output_target(), c.output_target) << c.text;
  }
}

// "del " + name + " >nul": a name of 115 characters makes the longest line that may run.
TEST(RunCommand, LongestCommandRunsOneMoreIsError5) {
  ketra_test::ScopedTempDir dir;
  struct Case {
    std::size_t name_length;
    ErrorNumber error;
  } cases[] = {{115, kErrNone}, {116, kErrIllegalCall}};
  for (const auto& c : cases) {
    const std::string name(c.name_length, 'k');
    write_file(name, "");
    const CommandLine command = CommandLine::del(name, kNul);
    ASSERT_EQ(command.text().size(), c.name_length + 9);
    EXPECT_EQ(command.fits(), c.error == kErrNone) << c.name_length;
    EXPECT_EQ(error_of([&] { run_command(command); }), c.error) << c.name_length;
    // A refused command has not run.
    EXPECT_EQ(fs::exists(name), c.error != kErrNone) << c.name_length;
  }
}

// The output target of the line is where the interpreter writes: a file, created or emptied
// first, or nul in any case, which leaves no file.
TEST(RunCommand, OutputGoesToTheTargetOfTheLine) {
  ketra_test::ScopedTempDir dir;
  write_file("ketra.tpm", "old bytes that the command's output replaces");
  run_command(CommandLine::del("missing", "ketra.tpm"));
  EXPECT_EQ(read_file("ketra.tpm"), "Datei nicht gefunden\r\n");
  fs::remove("ketra.tpm");
  for (const std::string_view nul : {kNul, std::string_view("NUL"), std::string_view("Nul")}) {
    run_command(CommandLine::del("missing", nul));
    EXPECT_TRUE(fs::is_empty(".")) << nul;
  }
}

// A command that fails raises nothing: it says how it ended, and the caller decides.
TEST(RunCommand, FailingOrUnknownCommandReturnsHowItEnded) {
  ketra_test::ScopedTempDir dir;
  write_file("bad.gz", "not gzip");
  struct Case {
    CommandLine command;
    CommandOutcome::Kind outcome;
  } cases[] = {
      {CommandLine::call("format.exe", {"c:"}, "ketra.tpm"), CommandOutcome::kRefused},
      {CommandLine::del("missing", kNul), CommandOutcome::kNoSuchFile},
      {CommandLine::call("gzip.exe", {"-dN", "missing"}, kNul), CommandOutcome::kNoSuchFile},
      {CommandLine::call("gzip.exe", {"-dN", "bad"}, kNul), CommandOutcome::kDamaged},
      {CommandLine::copy_over("missing.gz", "ketra.gz", "nodir\\ketra.tpm"),
       CommandOutcome::kIoError},
      {CommandLine::copy_over("bad.gz", "ketra.gz", "ketra.tpm"), CommandOutcome::kDone},
  };
  for (const Case& c : cases) {
    CommandOutcome outcome = CommandOutcome::kInterrupted;
    EXPECT_NO_THROW(outcome = run_command(c.command)) << c.command.text();
    EXPECT_EQ(outcome, c.outcome) << c.command.text();
  }
  EXPECT_EQ(read_file("ketra.tpm"), "        1 Datei(en) kopiert.\r\n");
}

TEST(DirectoryExists, AsTheInterpreterReadsThePath) {
  ketra_test::ScopedTempDir dir;
  fs::create_directories("logs/sub");
  write_file("file.gz", "x");
  fs::create_directory_symlink("logs", "linked");
  fs::create_symlink("loop", "loop");
  std::string root = fs::current_path().string() + "\\logs\\";
  std::replace(root.begin(), root.end(), '/', '\\');
  const struct {
    std::string directory;
    bool exists;
  } cases[] = {
      {"logs\\", true},    {"logs/sub/", true},        {"linked\\", true},   {"C:" + root, true},
      {"c:" + root, true}, {"D:" + root, false},       {"missing\\", false}, {"file.gz\\", false},
      {"loop\\", false},   {"logs\\nothing\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(directory_exists(c.directory), c.exists) << c.directory;
}

TEST(CommandTail, LeadingBlanksGoLettersRiseTrailingBlanksStay) {
  struct Case {
    std::string raw;
    std::string want;
  } cases[] = {
      {"  *.log ", "*.LOG "},
      {"", ""},
      {"    ", ""},
      {"ex06*.gz", "EX06*.GZ"},
      {"a b  c", "A B  C"},
      {"mask\rrest", "MASK"},
      {std::string("mask\0rest", 9), "MASK"},
      {"\r", ""},
      {"\t*.gz", "\t*.GZ"},            // only the blank counts as leading space
      {"\x84\x81z{}", "\x84\x81Z{}"},  // bytes beyond a to z are kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_tail_of(c.raw), c.want) << c.raw;
  }
}

TEST(CommandTail, ArgumentsJoinedByBlanks) {
  struct Case {
    std::vector<std::string> arguments;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{"*.log"}, "*.LOG"},
      {{"  *.log "}, "*.LOG "},
      {{"a.gz", "b.gz"}, "A.GZ B.GZ"},
      {{"", "x"}, "X"},
  };
  for (const auto& c : cases) {
    set_program_arguments(c.arguments);
    EXPECT_EQ(command_tail(), c.want) << c.arguments.size();
  }
  set_program_arguments({});
}

}  // namespace
}  // namespace ketra
