// The built-in gzip.exe: members, damage and what is left on disk.
#include "platform/gzip_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "archive_util.h"
#include "platform/command_interpreter.h"
#include "platform/requests.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::gzip_member;
using ketra_test::read_file;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

// What gzip.exe writes; how it ended goes to `outcome` when given.
std::string call_gzip(const std::vector<std::string>& args, CommandOutcome* outcome = nullptr) {
  std::string console;
  // The text to check is whatever the tool put into `console`, which starts empty here, so a
  // result of "" means that the call wrote nothing.
  const CommandOutcome ended = run_gzip_tool(args, console);
  if (outcome != nullptr) *outcome = ended;
  return console;
}

// Pending requests are process-wide, so they are cleared on both sides of each test: none left by
// an earlier test is pending here, and none passes to the next. The tests use relative names and
// so depend on `dir_` for their working directory.
class Gzip : public ::testing::Test {
 protected:
  void SetUp() override { g_pending_requests.store(0); }
  void TearDown() override { g_pending_requests.store(0); }
  ScopedTempDir dir_;
};

TEST_F(Gzip, DecompressesOrLeavesNoOutput) {
  const std::string one = gzip_member("first line\nsecond line\n");
  const std::string two = gzip_member("third\r\n");
  std::string bad_crc = one;
  // A gzip member ends with four CRC bytes and four length bytes, so the sixth byte from the end
  // is the third of the CRC. XOR with a nonzero value is sure to change it, while the compressed
  // data stays intact: only the check at the end can find this damage.
  bad_crc[bad_crc.size() - 6] ^= 0x55;
  // A marker apart from "", because an empty member must leave an output file that exists and is
  // empty.
  const std::string absent = "<absent>";
  constexpr CommandOutcome kDone = CommandOutcome::kDone;
  constexpr CommandOutcome kDamaged = CommandOutcome::kDamaged;
  constexpr CommandOutcome kTruncated = CommandOutcome::kTruncated;
  // Where the input stops decides the outcome. A lone 0x1f is not yet the two magic bytes and
  // counts as damage, while both of them with nothing after count as a truncated member. After a
  // whole member the same split applies: 0x1f alone is ignored garbage, but 0x1f 0x8b starts
  // another member, whose damage costs the first one's output too.
  struct Case {
    const char* label;
    std::string archive;
    std::string want_output;  // absent: no file ketra afterwards, and ketra.gz kept
    std::string want_console;
    CommandOutcome outcome;
  } cases[] = {
      {"one member", one, "first line\nsecond line\n", "", kDone},
      {"empty member", gzip_member(""), "", "", kDone},
      {"two members", one + two, "first line\nsecond line\nthird\r\n", "", kDone},
      {"empty member between", one + gzip_member("") + two, "first line\nsecond line\nthird\r\n",
       "", kDone},
      {"trailing garbage", one + "garbage\n", "first line\nsecond line\n",
       "gzip: ketra.gz: decompression OK, trailing garbage ignored\r\n", kDone},
      {"trailing zeros", one + std::string(512, '\0'), "first line\nsecond line\n",
       "gzip: ketra.gz: decompression OK, trailing garbage ignored\r\n", kDone},
      {"one trailing magic byte", one + "\x1f", "first line\nsecond line\n",
       "gzip: ketra.gz: decompression OK, trailing garbage ignored\r\n", kDone},
      {"empty file", "", absent, "gzip: ketra.gz: unexpected end of file\r\n", kTruncated},
      {"plain text", "GET / HTTP/1.1\n", absent, "gzip: ketra.gz: not in gzip format\r\n",
       kDamaged},
      {"single byte", "\x1f", absent, "gzip: ketra.gz: not in gzip format\r\n", kDamaged},
      {"magic only", "\x1f\x8b", absent, "gzip: ketra.gz: unexpected end of file\r\n", kTruncated},
      {"truncated", one.substr(0, one.size() - 4), absent,
       "gzip: ketra.gz: unexpected end of file\r\n", kTruncated},
      {"second member truncated", one + two.substr(0, 12), absent,
       "gzip: ketra.gz: unexpected end of file\r\n", kTruncated},
      {"second member damaged", one + "\x1f\x8bxyz", absent,
       "gzip: ketra.gz: invalid compressed data--format violated\r\n", kDamaged},
      {"crc wrong", bad_crc, absent, "gzip: ketra.gz: invalid compressed data--format violated\r\n",
       kDamaged},
  };
  for (const auto& c : cases) {
    write_file("ketra.gz", c.archive);
    // No row expects this starting value, so a match shows that the call set the outcome.
    CommandOutcome outcome = CommandOutcome::kRefused;
    EXPECT_EQ(call_gzip({"-dN", "ketra"}, &outcome), c.want_console) << c.label;
    EXPECT_EQ(outcome, c.outcome) << c.label;
    // Also holds when the first member was sound and only the second failed: no partial output
    // stays, and the archive is kept byte for byte.
    if (c.want_output == absent) {
      EXPECT_FALSE(fs::exists("ketra")) << c.label;
      EXPECT_EQ(read_file("ketra.gz"), c.archive) << c.label;
    } else {
      EXPECT_EQ(read_file("ketra"), c.want_output) << c.label;
      EXPECT_FALSE(fs::exists("ketra.gz")) << c.label;
    }
    // Removing a missing file is no error, so this serves both branches. An output left here could
    // be mistaken for the next row's.
    fs::remove("ketra");
  }
}

TEST_F(Gzip, StoredNameAndTimeAreIgnored) {
  // The member's header stores another name, which -N would normally restore; the output must
  // still be named after the argument.
  write_file("ketra.gz", gzip_member("data\n", "access.log"));
  EXPECT_EQ(call_gzip({"-dN", "ketra"}), "");
  EXPECT_EQ(read_file("ketra"), "data\n");
  EXPECT_FALSE(fs::exists("access.log"));
  EXPECT_GT(fs::last_write_time("ketra"), fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST_F(Gzip, MissingInputLeavesNoEarlierOutput) {
  // An old output must not pass for the result of a call that found no archive.
  write_file("ketra", "the previous archive's log");
  CommandOutcome outcome = CommandOutcome::kDone;
  EXPECT_EQ(call_gzip({"-dN", "ketra"}, &outcome), "gzip: ketra.gz: No such file or directory\r\n");
  EXPECT_EQ(outcome, CommandOutcome::kNoSuchFile);
  EXPECT_FALSE(fs::exists("ketra"));
}

TEST_F(Gzip, NamesAndOptions) {
  // An empty `output` marks a call that must be refused. In the other rows the output name is the
  // input name without its suffix, whether or not the argument gave that suffix, and with the
  // argument's letter case kept.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string output;
    std::string want_console;
  } cases[] = {
      {{"-d", "ketra.gz"}, "ketra.gz", "ketra", ""},
      {{"-d", "KETRA.GZ"}, "KETRA.GZ", "KETRA", ""},
      {{"-dN", "sub\\ketra"}, "sub/ketra.gz", "sub/ketra", ""},
      {{"-d", "-N", "-f", "-q", "ketra"}, "ketra.gz", "ketra", ""},
      {{"-d", "--", "-x"}, "-x.gz", "-x", ""},
      {{"-dN", "a b>c|d&e;f\"g"}, "a b>c|d&e;f\"g.gz", "a b>c|d&e;f\"g", ""},
      {{"-dx", "ketra"}, "ketra.gz", "", "gzip: invalid option -- 'x'\r\n"},
      {{"ketra"}, "ketra.gz", "", "gzip: only decompression (-d) is available\r\n"},
      {{"-d"}, "ketra.gz", "", "gzip: no file name given\r\n"},
  };
  for (const auto& c : cases) {
    const std::string label = c.args.back();
    if (fs::path(c.input).has_parent_path())
      fs::create_directories(fs::path(c.input).parent_path());
    write_file(c.input, gzip_member("x\n"));
    CommandOutcome outcome = CommandOutcome::kInterrupted;
    EXPECT_EQ(call_gzip(c.args, &outcome), c.want_console) << label;
    // A call that is refused leaves its input alone.
    EXPECT_EQ(outcome, c.output.empty() ? CommandOutcome::kRefused : CommandOutcome::kDone)
        << label;
    // Rows share names such as ketra.gz, so whichever file the call left is removed before the
    // next row.
    if (c.output.empty()) {
      EXPECT_TRUE(fs::exists(c.input)) << label;
      fs::remove(c.input);
    } else {
      EXPECT_EQ(read_file(c.output), "x\n") << label;
      EXPECT_FALSE(fs::exists(c.input)) << label;
      fs::remove(c.output);
    }
  }
}

TEST_F(Gzip, CalledThroughTheInterpreterInAnyCase) {
  for (const char* program : {"gzip.exe", "GZIP.EXE", "Gzip"}) {
    // Written anew for each spelling, since a successful call removes its archive.
    write_file("ketra.gz", gzip_member("line\n"));
    interpret_command(
        Command{"call", {program, "-dN", "ketra"}, CommandOutput::kFile, "capture.tpm"});
    EXPECT_EQ(read_file("ketra"), "line\n") << program;
    EXPECT_EQ(read_file("capture.tpm"), "") << program;
    fs::remove("ketra");
  }
}

// The member boundaries and the magic bytes can fall anywhere in a block.
TEST_F(Gzip, InflateAcrossEveryBlockBoundary) {
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "line " + std::to_string(i * 7) + "\n";
  const std::string input = gzip_member("alpha\n") + gzip_member(big) + gzip_member("omega\n");
  const std::string want = "alpha\n" + big + "omega\n";
  // With blocks of one byte, the two magic bytes always arrive in separate reads; with 4096, the
  // short first member and the start of the second share one.
  for (const std::size_t block : {1, 2, 3, 5, 17, 64, 4096}) {
    for (const std::string& tail : {std::string(), std::string("\x1f"), std::string("xy")}) {
      write_file("in.gz", input + tail);
      const int in_fd = ::open("in.gz", O_RDONLY);
      // Without O_TRUNC, the bytes of an earlier round could hide an output that came out too
      // short.
      const int out_fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int error = 0;
      const InflateOutcome outcome = gzip_inflate(in_fd, out_fd, block, error);
      ::close(in_fd);
      ::close(out_fd);
      EXPECT_EQ(outcome,
                tail.empty() ? InflateOutcome::kComplete : InflateOutcome::kTrailingGarbage)
          << "block " << block << " tail " << tail.size();
      EXPECT_TRUE(read_file("out") == want) << "block " << block << " tail " << tail.size();
    }
  }
}

TEST_F(Gzip, LargeInputAcrossDefaultBlocks) {
  std::string data;
  std::uint32_t state = 7;
  // Makes 3 MiB + 5 = 3145733 bytes, no multiple of a power-of-two block. The unsigned product
  // wraps at 32 bits and the start is fixed, so each run gets the same poorly compressible bytes,
  // the first being 0xCC.
  for (std::size_t i = 0; i < (std::size_t{3} << 20) + 5; ++i) {
    state = state * 1103515245u + 12345u;
    data.push_back(static_cast<char>(state >> 24));
  }
  write_file("ketra.gz", gzip_member(data) + gzip_member(data.substr(0, 1000)));
  EXPECT_EQ(call_gzip({"-dN", "ketra"}), "");
  EXPECT_TRUE(read_file("ketra") == data + data.substr(0, 1000));
}

TEST_F(Gzip, MatchesSystemGzipOutput) {
  if (::access("/bin/gzip", X_OK) != 0) GTEST_SKIP() << "no /bin/gzip";
  write_file("a", "one\ntwo\n");
  write_file("b", "three\n");
  // Appending the second archive gives one file of two members, made by a compressor other than
  // the test's own helper.
  ASSERT_EQ(std::system("/bin/gzip -c a > ketra.gz && /bin/gzip -c b >> ketra.gz"), 0);
  EXPECT_EQ(call_gzip({"-dN", "ketra"}), "");
  EXPECT_EQ(read_file("ketra"), "one\ntwo\nthree\n");
}

}  // namespace
}  // namespace ketra
