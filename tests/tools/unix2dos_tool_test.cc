// The built-in unix2dos.exe: bare LF made CR LF, every other byte kept, across blocks.
#include "tools/unix2dos_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fault/fault_seam.h"
#include "platform/requests.h"
#include "run_util.h"
#include "tools/command_interpreter.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::read_file;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

struct LineEndCase {
  std::string in;
  std::string want;
};

const LineEndCase kLineEndCases[] = {
    {"", ""},
    {"abc", "abc"},
    {"a\nb\n", "a\r\nb\r\n"},
    {"a\r\nb\r\n", "a\r\nb\r\n"},
    {"a\rb\r", "a\rb\r"},
    {"\n", "\r\n"},
    {"\n\n", "\r\n\r\n"},
    {"\r\n\n", "\r\n\r\n"},
    {"\r\r\n", "\r\r\n"},
    {"\n\r", "\r\n\r"},
    {"\r\n\r", "\r\n\r"},
    {std::string("a\0\n\x1a\n", 5), std::string("a\0\r\n\x1a\r\n", 7)},
    {"x\r\n\ny\n\r\nz", "x\r\n\r\ny\r\n\r\nz"},
};

std::string convert_in_pieces(std::string_view in, std::initializer_list<std::size_t> cuts) {
  LineEndConverter converter;
  std::string out;
  std::size_t from = 0;
  std::vector<std::size_t> ends(cuts);
  ends.push_back(in.size());
  for (const std::size_t end : ends) {
    std::string piece(2 * (end - from), '\0');
    piece.resize(converter.convert(in.substr(from, end - from), piece.data()));
    out += piece;
    from = end;
  }
  return out;
}

TEST(LineEndConverter, WholeAndSplitAtEveryPlace) {
  for (const auto& c : kLineEndCases) {
    EXPECT_EQ(convert_in_pieces(c.in, {}), c.want) << c.in;
    for (std::size_t i = 0; i <= c.in.size(); ++i) {
      EXPECT_EQ(convert_in_pieces(c.in, {i}), c.want) << c.in << " cut " << i;
      for (std::size_t j = i; j <= c.in.size(); ++j) {
        EXPECT_EQ(convert_in_pieces(c.in, {i, j}), c.want) << c.in << " cuts " << i << "," << j;
      }
    }
  }
}

class Unix2dos : public ::testing::Test {
 protected:
  void SetUp() override { g_pending_requests.store(0); }
  void TearDown() override { g_pending_requests.store(0); }
  // What the call writes; how it ended is kept in outcome_.
  std::string call(const std::vector<std::string>& args) {
    outcome_ = interpret_command(Command{"call", args, CommandOutput::kFile, "ketra.tpm"});
    return read_file("ketra.tpm");
  }
  CommandOutcome outcome_ = CommandOutcome::kInterrupted;
  ScopedTempDir dir_;
};

TEST_F(Unix2dos, SmallBlocksOverAFile) {
  for (const auto& c : kLineEndCases) {
    for (const std::size_t block : {1, 2, 3, 4096}) {
      write_file("in", c.in);
      const int in_fd = ::open("in", O_RDONLY);
      const int out_fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int error = 0;
      EXPECT_EQ(convert_line_ends(in_fd, out_fd, block, error), ConvertOutcome::kComplete);
      ::close(in_fd);
      ::close(out_fd);
      EXPECT_EQ(read_file("out"), c.want) << c.in << " block " << block;
    }
  }
}

TEST_F(Unix2dos, WritesConvertedLogAndItsLine) {
  write_file("ketra", "a\nb\r\nc\rd\n");
  write_file("unix2dos.out", std::string(1000, 'o'));
  EXPECT_EQ(call({"unix2dos.exe", "ketra"}), "unix2dos: ketra -> unix2dos.out\r\n");
  EXPECT_EQ(outcome_, CommandOutcome::kDone);
  EXPECT_EQ(read_file("unix2dos.out"), "a\r\nb\r\nc\rd\r\n");
  EXPECT_EQ(read_file("ketra"), "a\nb\r\nc\rd\n");

  write_file("we ird>n|a&m;e\"", "x\n");
  EXPECT_EQ(call({"UNIX2DOS.EXE", "we ird>n|a&m;e\""}),
            "unix2dos: we ird>n|a&m;e\" -> unix2dos.out\r\n");
  EXPECT_EQ(read_file("unix2dos.out"), "x\r\n");
}

TEST_F(Unix2dos, LineEndsAtTheDefaultBlockBoundary) {
  const std::size_t block = kUnix2dosBlockSize;
  struct Case {
    char before;  // the last byte of the first block; an LF starts the second
    std::string want_middle;
  } cases[] = {{'\r', "\r\n"}, {'x', "x\r\n"}, {'\n', "\r\n\r\n"}};
  for (const auto& c : cases) {
    std::string in(block - 1, 'a');
    in += c.before;
    in += "\nz";
    write_file("ketra", in);
    EXPECT_EQ(call({"unix2dos.exe", "ketra"}), "unix2dos: ketra -> unix2dos.out\r\n");
    EXPECT_EQ(read_file("unix2dos.out"), std::string(block - 1, 'a') + c.want_middle + "z")
        << int{c.before};
  }
}

TEST_F(Unix2dos, FailureLeavesNoConvertedLog) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
    CommandOutcome::Kind outcome;
  } cases[] = {
      {{"unix2dos.exe", "ketra"},
       "unix2dos: ketra: No such file or directory\r\n",
       CommandOutcome::kNoSuchFile},
      {{"unix2dos.exe", "D:\\ketra"},
       "unix2dos: D:\\ketra: No such file or directory\r\n",
       CommandOutcome::kNoSuchFile},
      {{"unix2dos.exe", "adir"}, "unix2dos: adir: Is a directory\r\n", CommandOutcome::kNoSuchFile},
      {{"unix2dos.exe"}, "unix2dos: usage: unix2dos NAME\r\n", CommandOutcome::kRefused},
  };
  fs::create_directory("adir");
  for (const auto& c : cases) {
    write_file("unix2dos.out", "an older converted log\r\n");
    EXPECT_EQ(call(c.args), c.want) << c.args.back();
    EXPECT_EQ(outcome_, c.outcome) << c.args.back();
    EXPECT_FALSE(fs::exists("unix2dos.out")) << c.args.back();
  }
}

TEST_F(Unix2dos, WriteFailureLeavesNoConvertedLog) {
  write_file("ketra", "a\n");
  arm_fault({FaultOperation::kWrite, "unix2dos.out", ENOSPC});
  EXPECT_EQ(call({"unix2dos.exe", "ketra"}), "unix2dos: unix2dos.out: No space left on device\r\n");
  clear_faults();
  EXPECT_EQ(outcome_, CommandOutcome::kDiskFull);
  EXPECT_FALSE(fs::exists(fs::symlink_status("unix2dos.out")));
}

TEST_F(Unix2dos, ALinkInPlaceOfTheConvertedLogIsReplacedNotFollowed) {
  write_file("ketra", "a\n");
  write_file("elsewhere", "not ours");
  fs::create_symlink("elsewhere", "unix2dos.out");
  EXPECT_EQ(call({"unix2dos.exe", "ketra"}), "unix2dos: ketra -> unix2dos.out\r\n");
  EXPECT_EQ(outcome_, CommandOutcome::kDone);
  EXPECT_FALSE(fs::is_symlink("unix2dos.out"));
  EXPECT_EQ(read_file("unix2dos.out"), "a\r\n");
  EXPECT_EQ(read_file("elsewhere"), "not ours");
}

TEST_F(Unix2dos, OwnOutputAsInputIsLeftAlone) {
  write_file("unix2dos.out", "a\n");
  EXPECT_EQ(call({"unix2dos.exe", "unix2dos.out"}),
            "unix2dos: unix2dos.out: input and output are the same file\r\n");
  EXPECT_EQ(outcome_, CommandOutcome::kRefused);
  EXPECT_EQ(read_file("unix2dos.out"), "a\n");
}

}  // namespace
}  // namespace ketra
