// The archive listing: the listing command built from directory and mask, real listings by the
// built-in interpreter, the line count of ketra.tmp and the sizing of the archive list.
#include "select/archive_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "failure_util.h"
#include "fault/fault_seam.h"
#include "run_util.h"
#include "support/errors/error.h"
#include "support/files/channel.h"
#include "support/runtime/command.h"

namespace ketra {
namespace {

using ketra_test::error_of;

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::read_file;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

// A temporary current directory; no channel stays open and no tail stays set after a test.
class ListingOnDisk : public ::testing::Test {
 protected:
  void TearDown() override {
    close_all_channels();
    set_program_arguments({});
  }
  ScopedTempDir dir_;
};

TEST(ListingCommand, MaskFollowsTheDirectoryAndEachWordIsOneArgument) {
  struct Case {
    std::string directory;
    std::string mask;
    std::string text;
    std::vector<std::string> args;
  } cases[] = {
      {"D:\\logs\\", "*.gz", "dir D:\\logs\\*.gz /b >ketra.tmp", {"D:\\logs\\*.gz", "/b"}},
      {"D:\\logs\\", "EX06*.GZ", "dir D:\\logs\\EX06*.GZ /b >ketra.tmp",
       {"D:\\logs\\EX06*.GZ", "/b"}},
      {"D:\\logs\\", "EX05*.GZ EX06*.GZ", "dir D:\\logs\\EX05*.GZ EX06*.GZ /b >ketra.tmp",
       {"D:\\logs\\EX05*.GZ", "D:\\logs\\EX06*.GZ", "/b"}},
      // Runs of blanks and a trailing blank stay in the measured text, never become words.
      {"D:\\logs\\", "A*  B* ", "dir D:\\logs\\A*  B*  /b >ketra.tmp",
       {"D:\\logs\\A*", "D:\\logs\\B*", "/b"}},
      // A ">" of the mask is a pattern, not a redirection.
      {"D:\\logs\\", "A* >OUT", "dir D:\\logs\\A* >OUT /b >ketra.tmp",
       {"D:\\logs\\A*", "D:\\logs\\>OUT", "/b"}},
      // The directory is one argument, whatever it holds.
      {"D:\\my \"logs\" > x | y & z; \\", "*.gz",
       "dir D:\\my \"logs\" > x | y & z; \\*.gz /b >ketra.tmp",
       {"D:\\my \"logs\" > x | y & z; \\*.gz", "/b"}},
  };
  for (const auto& c : cases) {
    const CommandLine command = listing_command(c.directory, c.mask);
    EXPECT_EQ(command.text(), c.text) << c.directory << c.mask;
    EXPECT_EQ(command.verb(), "dir") << c.directory << c.mask;
    EXPECT_EQ(command.args(), c.args) << c.directory << c.mask;
    EXPECT_EQ(command.output_target(), "ketra.tmp") << c.directory << c.mask;
  }
}

TEST(ListingMask, TailReplacesTheDefaultUnlessBlank) {
  struct Case {
    std::vector<std::string> arguments;
    std::string mask;
  } cases[] = {
      {{}, "*.gz"},
      {{"   "}, "*.gz"},
      {{"", ""}, "*.gz"},
      {{"ex06*.gz"}, "EX06*.GZ"},
      {{"ex05*.gz", "ex06*.gz "}, "EX05*.GZ EX06*.GZ "},
  };
  for (const auto& c : cases) {
    set_program_arguments(c.arguments);
    EXPECT_EQ(listing_mask(), c.mask) << testing::PrintToString(c.arguments);
  }
  set_program_arguments({});
}

// Each case starts from an old ketra.tmp, which the listing replaces.
TEST_F(ListingOnDisk, ListsTheArchivesThatMatchTheMask) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> listed;
  } cases[] = {
      {{}, {"EX060102.GZ", "ex050101.gz", "ex060101.gz"}},
      {{"  "}, {"EX060102.GZ", "ex050101.gz", "ex060101.gz"}},
      {{"ex06*.gz"}, {"EX060102.GZ", "ex060101.gz"}},
      {{"*.log"}, {"ex060103.log"}},
      {{"nothing*"}, {}},
      // Every word is a pattern of its own in the log directory, never in the current one.
      {{"ex05*", "*.log"}, {"ex050101.gz", "ex060103.log"}},
      {{"ex05*", "*.pfd"}, {"ex050101.gz"}},
      {{"*.pfd", "ex060101*"}, {"ex060101.gz"}},
  };
  fs::create_directory("logs");
  for (const char* name : {"ex060101.gz", "EX060102.GZ", "ex050101.gz", "ex060103.log"}) {
    write_file(fs::path("logs") / name, "x");
  }
  write_file("ketra.pfd", "logs\r\n");
  for (const auto& c : cases) {
    write_file("ketra.tmp", crlf_lines({"old", "old", "old", "old"}));
    set_program_arguments(c.arguments);
    list_archives("logs\\");
    EXPECT_EQ(read_file("ketra.tmp"), crlf_lines(c.listed))
        << testing::PrintToString(c.arguments);
  }
}

TEST_F(ListingOnDisk, DirectoryAndNamesWithShellCharactersAreOnePath) {
  const std::string directory = "my \"logs\" > x | y & z; w";
  fs::create_directory(directory);
  write_file(fs::path(directory) / "ex060101.gz", "x");
  write_file(fs::path(directory) / "a b;c&d>e|f\"g.gz", "x");
  list_archives(directory + "\\");
  EXPECT_EQ(read_file("ketra.tmp"), crlf_lines({"a b;c&d>e|f\"g.gz", "ex060101.gz"}));
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(".")) {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"ketra.tmp", directory}));
}

// "dir " + directory + mask + " /b >ketra.tmp" may have 124 characters, not 125.
TEST_F(ListingOnDisk, CommandLineOfMoreThan124CharactersGivesError5) {
  struct Case {
    std::size_t directory_length;  // with its closing "\"
    std::vector<std::string> arguments;
    ErrorNumber error;
  } cases[] = {
      {102, {}, kErrNone},
      {103, {}, kErrIllegalCall},
      {98, {"ex06*.gz"}, kErrNone},
      {99, {"ex06*.gz"}, kErrIllegalCall},
  };
  for (const auto& c : cases) {
    const std::string name(c.directory_length - 1, 'd');
    fs::create_directory(name);
    write_file(fs::path(name) / "ex060101.gz", "x");
    fs::remove("ketra.tmp");
    set_program_arguments(c.arguments);
    EXPECT_EQ(error_of([&] { list_archives(name + "\\"); }), c.error)
        << c.directory_length;
    if (c.error == kErrNone) {
      EXPECT_EQ(read_file("ketra.tmp"), "ex060101.gz\r\n") << c.directory_length;
    } else {
      EXPECT_FALSE(fs::exists("ketra.tmp")) << c.directory_length;
    }
  }
}

// A listing that could not be made whole ends the run: a directory that cannot be read must not
// look like one without archives, nor a listing cut short by a full disk like a short one.
TEST_F(ListingOnDisk, ListingThatCannotBeMadeWholeIsAnError) {
  struct Case {
    const char* what;
    Fault fault;
    ErrorNumber error;
  } cases[] = {
      {"directory unreadable", {FaultOperation::kOpen, "logs", EACCES}, kErrPathFileAccess},
      {"directory read fails", {FaultOperation::kRead, "logs", EIO}, kErrDeviceIo},
      {"listing file full", {FaultOperation::kWrite, "ketra.tmp", ENOSPC}, kErrDiskFull},
      {"listing file fails", {FaultOperation::kWrite, "ketra.tmp", EIO}, kErrDeviceIo},
  };
  fs::create_directory("logs");
  write_file(fs::path("logs") / "ex060101.gz", "x");
  for (const auto& c : cases) {
    arm_fault(c.fault);
    EXPECT_EQ(error_of([] { list_archives("logs\\"); }), c.error) << c.what;
    clear_faults();
  }
  EXPECT_EQ(error_of([] { list_archives("logs\\"); }), kErrNone);
  EXPECT_EQ(read_file("ketra.tmp"), "ex060101.gz\r\n");
}

TEST_F(ListingOnDisk, CountsEveryLineOfTheListing) {
  struct Case {
    std::string listing;
    std::int64_t count;
  } cases[] = {
      {"", 0},
      {"\r\n", 1},
      {"a.gz\r\n", 1},
      {"a.gz\r\n\r\n\r\nb.gz\r\n", 4},
      {"a.gz\r\nb.gz", 2},
      // The listing is read by the interpreter's own line rule: an LF alone stays in the line.
      {"a.gz\nb.gz\r\n", 1},
  };
  for (const auto& c : cases) {
    write_file("ketra.tmp", c.listing);
    EXPECT_EQ(count_listing(), c.count) << testing::PrintToString(c.listing);
  }
}

TEST_F(ListingOnDisk, MissingListingGivesError53) {
  EXPECT_EQ(error_of([] { count_listing(); }), kErrFileNotFound);
}

// Sizing leaves the list empty, with room for the count; a count that no storage can hold is
// error 7, as is one beyond what the list can ever hold.
TEST(SizeArchiveList, EmptiesTheListAndMakesRoomForTheCount) {
  struct Case {
    std::int64_t count;
    ErrorNumber error;
  } cases[] = {
      {0, kErrNone},
      {3, kErrNone},
      {1000, kErrNone},
      {-1, kErrSubscript},
      {std::numeric_limits<std::int64_t>::max(), kErrOutOfMemory},
  };
  for (const auto& c : cases) {
    ArchiveList list = {"20060101log_01012006.gz"};
    EXPECT_EQ(error_of([&] { size_archive_list(list, c.count); }), c.error) << c.count;
    EXPECT_TRUE(list.empty()) << c.count;
    if (c.error == kErrNone) {
      EXPECT_GE(list.capacity(), static_cast<std::size_t>(c.count)) << c.count;
    }
  }
}

}  // namespace
}  // namespace ketra
