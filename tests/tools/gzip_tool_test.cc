// The built-in gzip.exe: members, damage and what is left on disk.
#include "tools/gzip_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <filesystem>
#include <random>

#include "archive_util.h"
#include "fault/fault_seam.h"
#include "platform/requests.h"
#include "run_util.h"
#include "tools/command_interpreter.h"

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
  const CommandOutcome ended = run_gzip_tool(args, console);
  if (outcome != nullptr) *outcome = ended;
  return console;
}

// A member holding `data` whose header has every optional field: extra bytes, a stored name, a
// comment and the header CRC, to which `crc_change` is added.
std::string member_with_every_field(std::string_view data, int crc_change = 0) {
  using namespace std::string_literals;
  std::string header = "\x1f\x8b\x08\x1e\x80\x4e\x7e\x44\x00\x03"s + "\x04\x00XYab"s +
                       "access.log\0"s + "a comment\0"s;
  const auto crc = static_cast<unsigned>(
      crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())) +
      static_cast<unsigned>(crc_change));
  header += static_cast<char>(crc & 0xff);
  header += static_cast<char>((crc >> 8) & 0xff);
  return header + gzip_member(data).substr(10);
}

// Runs gzip_inflate from file `in` into file "out" with `block` bytes at a time; `error` gets
// what it reports.
InflateOutcome inflate_file(const char* in, std::size_t block, int& error) {
  const int in_fd = ::open(in, O_RDONLY);
  const int out_fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  error = 0;
  const InflateOutcome outcome = gzip_inflate(in_fd, out_fd, block, error);
  ::close(in_fd);
  ::close(out_fd);
  return outcome;
}

InflateOutcome inflate_file(const char* in, std::size_t block) {
  int error = 0;
  return inflate_file(in, block, error);
}

class Gzip : public ::testing::Test {
 protected:
  void SetUp() override { g_pending_requests.store(0); }
  void TearDown() override {
    clear_faults();
    g_pending_requests.store(0);
  }
  ScopedTempDir dir_;
};

TEST_F(Gzip, DecompressesOrLeavesNoOutput) {
  const std::string one = gzip_member("first line\nsecond line\n");
  const std::string two = gzip_member("third\r\n");
  std::string bad_crc = one;
  bad_crc[bad_crc.size() - 6] ^= 0x55;
  std::string bad_length = one;
  bad_length[bad_length.size() - 4] ^= 0x01;
  std::string reserved_flag = one;
  reserved_flag[3] |= 0x20;
  std::string other_method = one;
  other_method[2] = 7;
  const std::string absent = "<absent>";
  constexpr CommandOutcome::Kind kDone = CommandOutcome::kDone;
  constexpr CommandOutcome::Kind kDamaged = CommandOutcome::kDamaged;
  constexpr CommandOutcome::Kind kTruncated = CommandOutcome::kTruncated;
  struct Case {
    const char* label;
    std::string archive;
    std::string want_output;  // absent: no file ketra afterwards, and ketra.gz kept
    std::string want_console;
    CommandOutcome::Kind outcome;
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
      {"crc wrong", bad_crc, absent,
       "gzip: ketra.gz: invalid compressed data--format violated\r\n", kDamaged},
      // The CRC is judged as soon as it is there, before the length arrives.
      {"crc wrong, length cut off", bad_crc.substr(0, bad_crc.size() - 2), absent,
       "gzip: ketra.gz: invalid compressed data--format violated\r\n", kDamaged},
      {"length wrong", bad_length, absent,
       "gzip: ketra.gz: invalid compressed data--format violated\r\n", kDamaged},
      {"ends in the trailer", one.substr(0, one.size() - 1), absent,
       "gzip: ketra.gz: unexpected end of file\r\n", kTruncated},
      {"every header field", member_with_every_field("first line\n") + two, "first line\nthird\r\n",
       "", kDone},
      {"header crc wrong", member_with_every_field("first line\n", 1), absent,
       "gzip: ketra.gz: invalid compressed data--format violated\r\n", kDamaged},
      {"header ends in the comment", member_with_every_field("x").substr(0, 30), absent,
       "gzip: ketra.gz: unexpected end of file\r\n", kTruncated},
      {"reserved flag", reserved_flag, absent,
       "gzip: ketra.gz: invalid compressed data--format violated\r\n", kDamaged},
      {"method not deflate", other_method, absent,
       "gzip: ketra.gz: invalid compressed data--format violated\r\n", kDamaged},
      // Method and flags are judged together, once both bytes are there.
      {"method not deflate, flags cut off", other_method.substr(0, 3), absent,
       "gzip: ketra.gz: unexpected end of file\r\n", kTruncated},
  };
  for (const auto& c : cases) {
    write_file("ketra.gz", c.archive);
    CommandOutcome outcome = CommandOutcome::kRefused;
    EXPECT_EQ(call_gzip({"-dN", "ketra"}, &outcome), c.want_console) << c.label;
    EXPECT_EQ(outcome, c.outcome) << c.label;
    if (c.want_output == absent) {
      EXPECT_FALSE(fs::exists("ketra")) << c.label;
      EXPECT_EQ(read_file("ketra.gz"), c.archive) << c.label;
    } else {
      EXPECT_EQ(read_file("ketra"), c.want_output) << c.label;
      EXPECT_FALSE(fs::exists("ketra.gz")) << c.label;
    }
    fs::remove("ketra");
  }
}

TEST_F(Gzip, StoredNameAndTimeAreIgnored) {
  write_file("ketra.gz", gzip_member("data\n", "access.log"));
  EXPECT_EQ(call_gzip({"-dN", "ketra"}), "");
  EXPECT_EQ(read_file("ketra"), "data\n");
  EXPECT_FALSE(fs::exists("access.log"));
  EXPECT_GT(fs::last_write_time("ketra"), fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST_F(Gzip, MissingInputLeavesNoEarlierOutput) {
  write_file("ketra", "the previous archive's log");
  CommandOutcome outcome = CommandOutcome::kDone;
  EXPECT_EQ(call_gzip({"-dN", "ketra"}, &outcome), "gzip: ketra.gz: No such file or directory\r\n");
  EXPECT_EQ(outcome, CommandOutcome::kNoSuchFile);
  EXPECT_FALSE(fs::exists("ketra"));
}

TEST_F(Gzip, NamesAndOptions) {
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
  for (const std::size_t block : {1, 2, 3, 5, 17, 64, 4096}) {
    for (const std::string& tail : {std::string(), std::string("\x1f"), std::string("xy")}) {
      write_file("in.gz", input + tail);
      const int in_fd = ::open("in.gz", O_RDONLY);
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

// Header fields and read-ahead bytes given back at a member's end can fall anywhere in a block.
TEST_F(Gzip, OptionalHeaderFieldsAcrossEveryBlockBoundary) {
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "GET /" + std::to_string(i * 13) + " 200\n";
  const std::string input = member_with_every_field("alpha\n") + member_with_every_field(big) +
                            gzip_member("") + member_with_every_field("omega\n");
  const std::string want = "alpha\n" + big + "omega\n";
  for (const std::size_t block : {1, 2, 3, 7, 8, 9, 31, 333, 65536}) {
    write_file("in.gz", input);
    EXPECT_EQ(inflate_file("in.gz", block), InflateOutcome::kComplete) << "block " << block;
    EXPECT_TRUE(read_file("out") == want) << "block " << block;
  }
}

// zlib's view of an archive held in memory, the reference for damaged archives: the outcome,
// what was decompressed, and how far the input was read when the outcome was decided.
struct ZlibView {
  InflateOutcome outcome;
  std::string output;
  std::size_t stopped_at = 0;
};

ZlibView zlib_view(std::string_view in) {
  ZlibView view{InflateOutcome::kComplete, {}, 0};
  const auto begins_member = [&](std::size_t at) {
    return in.size() - at >= 2 && in[at] == '\x1f' && in[at + 1] == '\x8b';
  };
  if (in.empty()) return {InflateOutcome::kTruncated, {}, 0};
  if (!begins_member(0)) return {InflateOutcome::kNotGzip, {}, 0};
  std::size_t at = 0;
  while (at == 0 || at < in.size()) {
    if (!begins_member(at)) return {InflateOutcome::kTrailingGarbage, view.output, at};
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + at));
    stream.avail_in = static_cast<uInt>(in.size() - at);
    int status = Z_OK;
    while (status == Z_OK) {
      char block[4096];
      stream.next_out = reinterpret_cast<Bytef*>(block);
      stream.avail_out = sizeof block;
      status = inflate(&stream, Z_NO_FLUSH);
      view.output.append(block, sizeof block - stream.avail_out);
    }
    at += stream.total_in;
    inflateEnd(&stream);
    if (status == Z_BUF_ERROR) return {InflateOutcome::kTruncated, view.output, at};
    if (status != Z_STREAM_END) return {InflateOutcome::kCorrupt, view.output, at};
  }
  return view;
}

// Damage of every kind ends as zlib says: flipped bits, bytes cut off or replaced in the
// header, and bytes added after the last member.
TEST_F(Gzip, DamagedArchivesEndAsZlibSays) {
  // ISA-L decodes a block header only once it has the whole of it, up to 328 bytes: damage found
  // in the last bytes of the input may be seen as the input ending first.
  constexpr std::size_t kHeaderReadAhead = 328 + 8;
  std::mt19937 random(20150517);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 400; ++round) {
    std::string data;
    for (std::size_t i = pick(3000); i > 0; --i) data += "abcdefgh ij\n"[pick(12)];
    std::string in = pick(2) == 0 ? gzip_member(data) : member_with_every_field(data);
    if (pick(3) == 0) in += gzip_member(data.substr(0, pick(100)));
    switch (pick(4)) {
      case 0:
        for (std::size_t k = 1 + pick(3); k > 0; --k) {
          in[pick(in.size())] ^= static_cast<char>(1 << pick(8));
        }
        break;
      case 1:
        in.resize(pick(in.size() + 1));
        break;
      case 2:
        in[pick(std::min<std::size_t>(in.size(), 40))] = static_cast<char>(random());
        break;
      default:
        in += std::string(1 + pick(4), static_cast<char>(random()));
    }
    const std::size_t block = std::array<std::size_t, 5>{2, 3, 7, 64, 4096}[pick(5)];
    const ZlibView want = zlib_view(in);
    write_file("in.gz", in);
    const InflateOutcome outcome = inflate_file("in.gz", block);
    const bool late_damage = want.outcome == InflateOutcome::kCorrupt &&
                             outcome == InflateOutcome::kTruncated &&
                             want.stopped_at + kHeaderReadAhead >= in.size();
    if (!late_damage) {
      EXPECT_EQ(outcome, want.outcome) << "round " << round;
    }
    if (outcome == InflateOutcome::kComplete || outcome == InflateOutcome::kTrailingGarbage) {
      EXPECT_TRUE(read_file("out") == want.output) << "round " << round;
    }
  }
}

// Every read and every write goes through the file layer: a failure of any one of them, in a
// header, the compressed data, a trailer or where the next member may begin, ends the inflate
// as a read or write failure with its errno, never as damage or the input's end.
TEST_F(Gzip, EveryReadAndWriteFailureIsReported) {
  std::string big;
  for (int i = 0; i < 500; ++i) big += "GET /" + std::to_string(i * 31) + " 200\n";
  const std::string archive =
      gzip_member("alpha\n") + member_with_every_field(big) + gzip_member("omega\n");
  const std::string want = "alpha\n" + big + "omega\n";
  write_file("in.gz", archive);
  constexpr std::size_t kBlock = 61;
  struct Case {
    FaultOperation operation;
    InflateOutcome outcome;
    std::size_t calls;  // how many calls there are at least
  } cases[] = {
      // Blocks of input, and one read more that finds the end.
      {FaultOperation::kRead, InflateOutcome::kReadFailed, archive.size() / kBlock + 1},
      // Whole blocks of output at most.
      {FaultOperation::kWrite, InflateOutcome::kWriteFailed, want.size() / kBlock},
  };
  for (const Case& c : cases) {
    const int operation = static_cast<int>(c.operation);
    std::size_t passes = 0;
    // The fault moves on by one call until every call has gone through.
    for (;; ++passes) {
      ASSERT_LT(passes, 100000u) << "operation " << operation;
      arm_fault({c.operation, "*", EIO, static_cast<int>(passes)});
      int error = 0;
      const InflateOutcome outcome = inflate_file("in.gz", kBlock, error);
      if (unfired_fault_count() != 0) {
        EXPECT_EQ(outcome, InflateOutcome::kComplete) << "operation " << operation;
        EXPECT_TRUE(read_file("out") == want) << "operation " << operation;
        break;
      }
      clear_faults();
      EXPECT_EQ(outcome, c.outcome) << "operation " << operation << " passes " << passes;
      EXPECT_EQ(error, EIO) << "operation " << operation << " passes " << passes;
    }
    clear_faults();
    EXPECT_GE(passes, c.calls) << "operation " << operation;
  }
}

TEST_F(Gzip, LargeInputAcrossDefaultBlocks) {
  std::string data;
  std::uint32_t state = 7;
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
  ASSERT_EQ(std::system("/bin/gzip -c a > ketra.gz && /bin/gzip -c b >> ketra.gz"), 0);
  EXPECT_EQ(call_gzip({"-dN", "ketra"}), "");
  EXPECT_EQ(read_file("ketra"), "one\ntwo\nthree\n");
}

}  // namespace
}  // namespace ketra
