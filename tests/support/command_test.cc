// Running commands and the facts from the environment: the length limit, the tail, date, time.
#include "support/command.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "run_util.h"
#include "support/error.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;

// A command that deletes `name`, its text padded with blanks to `length` characters.
Command delete_command(const std::string& name, std::size_t length) {
  // Blanks fill the text up to the wanted length: "del ketra" has 9 characters, so 124 adds 115. A
  // length below 4 plus the name's size would cut the name instead.
  Command command;
  command.text = "del " + name;
  command.text.resize(length, ' ');
  command.verb = "del";
  command.args = {name};
  command.output = CommandOutput::kDiscard;
  return command;
}

TEST(RunCommand, LongestCommandRunsOneMoreIsError5) {
  ketra_test::ScopedTempDir dir;
  ketra_test::write_file("ketra", "");
  // 124 characters is the longest text that still runs; the missing file afterwards proves the
  // command was carried out, not just accepted.
  run_command(delete_command("ketra", 124));
  EXPECT_FALSE(fs::exists("ketra"));

  // The first command removed the file, so it has to be there again for the last check to tell a
  // refusal from a deletion.
  ketra_test::write_file("ketra", "");
  try {
    run_command(delete_command("ketra", 125));
    ADD_FAILURE() << "no error for 125 characters";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, 5);
  }
  EXPECT_TRUE(fs::exists("ketra"));  // refused before it ran
}

TEST(RunCommand, FailingOrUnknownCommandReturnsNormally) {
  ketra_test::ScopedTempDir dir;
  Command unknown;
  unknown.text = "format c:";
  unknown.verb = "format";
  unknown.args = {"c:"};
  unknown.output = CommandOutput::kDiscard;
  EXPECT_NO_THROW(run_command(unknown));
  // "del missing" is exactly 11 characters, so nothing is padded or cut and the missing file is
  // the one cause of failure.
  EXPECT_NO_THROW(run_command(delete_command("missing", 11)));
}

TEST(CommandTail, LeadingBlanksGoLettersRiseTrailingBlanksStay) {
  struct Case {
    // A std::string can hold the NUL case: given its length of 9, "mask\0rest" arrives whole,
    // where a bare literal would end at "mask" and prove nothing.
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

// In the last case the joined text is " x"; dropping its leading blank gives "X".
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
  // The arguments outlive a single test, so they are emptied for whatever runs next in this
  // process.
  set_program_arguments({});
}

// From 50 hundredths on, the second goes up: 10:59:59.99 carries through seconds and minutes to
// 11:00:00, while 23:59:59.50 becomes 24:00:00, not 00:00:00.
TEST(TimeText, HundredthsRoundAndCarryWithoutWrapping) {
  struct Case {
    int hours, minutes, seconds, hundredths;
    const char* want;
  } cases[] = {
      {10, 15, 30, 49, "10:15:30"}, {10, 15, 30, 50, "10:15:31"}, {10, 15, 59, 60, "10:16:00"},
      {10, 59, 59, 99, "11:00:00"}, {23, 59, 59, 49, "23:59:59"}, {23, 59, 59, 50, "24:00:00"},
      {0, 0, 0, 0, "00:00:00"},     {9, 5, 7, 0, "09:05:07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_text_of(c.hours, c.minutes, c.seconds, c.hundredths), c.want) << c.want;
  }
}

TEST(DateText, MonthDayYear) {
  EXPECT_EQ(date_text_of(2006, 6, 1), "06-01-2006");
  EXPECT_EQ(date_text_of(1999, 12, 31), "12-31-1999");
}

}  // namespace
}  // namespace ketra
