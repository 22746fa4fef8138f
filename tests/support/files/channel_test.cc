// File channels on a real disk: line cutting, append positioning, writing, the order of the
// checks of opening, and closing.
#include "support/files/channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "byte_search_util.h"
#include "failure_util.h"
#include "fault/fault_seam.h"
#include "probe_util.h"
#include "run_util.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

using ketra_test::error_of;

using namespace std::string_literals;
using ketra_test::read_file;
using ketra_test::write_file;
using Lines = std::vector<std::string>;

// Shows control bytes, so that a failing case reads plainly.
std::string visible(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b >= 127) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "<";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      out += ">";
    } else {
      out += c;
    }
  }
  return out;
}

class ChannelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    clear_faults();
    error_of([] { close_all_channels(); });
  }

  // Every line of a file holding `bytes`, read until channel_at_end; afterwards the channel
  // must stay at its end and refuse a further line with error 62.
  static Lines read_all(std::string_view bytes, LineRule rule = LineRule::kDos) {
    write_file("in.txt", bytes);
    channel_open(3, "in.txt", "I", Here::current(), rule);
    Lines lines;
    Text line = "left over";
    while (!channel_at_end(3)) {
      channel_read_line(3, line);
      lines.push_back(line);
    }
    EXPECT_TRUE(channel_at_end(3));
    EXPECT_EQ(error_of([&] { channel_read_line(3, line); }), kErrInputPastEnd);
    channel_close(3);
    return lines;
  }

  ketra_test::ScopedTempDir dir_;
};

struct ReadCase {
  std::string bytes;
  Lines lines;
};

TEST_F(ChannelTest, DosLineRule) {
  const ReadCase cases[] = {
      {"abc\r\ndef", {"abc", "def"}},
      {"a\nb\r\n", {"a\nb"}},
      {"a\rb\r\n", {"a", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"", {}},
      // 0x1A ends the data only as the last byte; anywhere else it is a byte of its line.
      {"\x1a", {}},
      {"abc\r\n\x1a", {"abc"}},
      {"\x1a"
       "abc\r\n",
       {"\x1a"
        "abc"}},
      {"ab\x1a"
       "cd",
       {"ab\x1a"
        "cd"}},
      {"ab\x1a\x1a", {"ab\x1a"}},
      {"a\x1a\r\nb", {"a\x1a", "b"}},
      {"a\0b"s, {"ab"}},
      {"\0"s, {""}},
      {"\r\n\r\n", {"", ""}},
      {"abc\r", {"abc"}},
      {"abc\r\x1a\n", {"abc", "\x1a\n"}},
      {"\n", {"\n"}},
      {"a\r\n\nb\r\n", {"a", "\nb"}},
      // A CR right after an LF, or a run of them, stays in the line; the next CR ends it.
      {"a\n\rb\rc", {"a\n\rb", "c"}},
      {"a\n\n\rb\r", {"a\n\n\rb"}},
      {"a\n\r\rb", {"a\n\r", "b"}},
      {"a\n\r\r\nb", {"a\n\r", "b"}},
      // A dropped NUL does not stand between the LF and the CR.
      {"a\n\0\rb\r"s, {"a\n\rb"}},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(read_all(c.bytes), c.lines) << visible(c.bytes);
  }
}

TEST_F(ChannelTest, DosLineRuleWhereverTheLineBytesStand) {
  // The reading looks for CR, LF and NUL many bytes at a time, with either choice of compares:
  // each is found at every place of a line, in a first or a later run of bytes, and in the few
  // bytes after the last whole run.
  for (const ketra::ByteSearch search : ketra_test::kByteSearches) {
    const ketra_test::ByteSearchScope scope(search);
    const char* const name = ketra_test::byte_search_name(search);
    for (std::size_t at = 0; at < 100; ++at) {
      const std::string front(at, 'a');
      const std::string back(at % 37, 'b');
      EXPECT_EQ(read_all(front + "\r" + back + "c\r\n"), (Lines{front, back + "c"})) << name << at;
      EXPECT_EQ(read_all(front + "\n" + back + "c\r\n"), (Lines{front + "\n" + back + "c"}))
          << name << at;
      EXPECT_EQ(read_all(front + "\0"s + back + "c\r\n"), (Lines{front + back + "c"}))
          << name << at;
      EXPECT_EQ(read_all(front + "\n\r" + back + "\r"), (Lines{front + "\n\r" + back}))
          << name << at;
      EXPECT_EQ(read_all(front), (at == 0 ? Lines{} : Lines{front})) << name << at;
    }
  }
}

TEST_F(ChannelTest, HandWrittenLineRule) {
  const ReadCase cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"C:\\logs\\\n", {"C:\\logs\\"}},
      {"a\0b\n\x1a"
       "c"s,
       {"ab",
        "\x1a"
        "c"}},
      {"a\n\x1a", {"a"}},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(read_all(c.bytes, LineRule::kHandWritten), c.lines) << visible(c.bytes);
  }
}

TEST_F(ChannelTest, BytesOtherThanTheLineBytesPassUnchanged) {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') bytes += static_cast<char>(b);
  }
  EXPECT_EQ(read_all(bytes + "\r\n"), Lines{bytes});
}

// `count` bytes of short CR LF lines, so that a tail after them starts at byte `count`.
std::string filler(std::size_t count, Lines& lines) {
  std::string bytes;
  while (bytes.size() < count) {
    const std::size_t left = count - bytes.size();
    const std::size_t length = left >= 200 ? 98 : left - 2;  // the last line takes the rest
    lines.emplace_back(length, 'f');
    bytes += lines.back() + "\r\n";
  }
  return bytes;
}

TEST_F(ChannelTest, LinesAcrossBlockBoundaries) {
  struct BoundaryCase {
    std::string tail;
    std::size_t before;  // bytes of the tail in the first block
    Lines lines;
  };
  const BoundaryCase cases[] = {
      {"0123456789\r\n", 5, {"0123456789"}},
      {"abc\r\ndef", 4, {"abc", "def"}},
      {"abc\rdef", 4, {"abc", "def"}},
      {"abc\r", 4, {"abc"}},
      {"a\n\rb\r", 2, {"a\n\rb"}},
      {"a\nb\rc", 2, {"a\nb", "c"}},
      {"ab\0cd\r\n"s, 3, {"abcd"}},
      // An end mark on either side of the boundary, followed by more bytes, is a byte of its
      // line; as the file's last byte, at the end of a full block, it ends the data.
      {"abc\x1a"
       "def",
       3,
       {"abc\x1a"
        "def"}},
      {"abc\x1a"
       "def",
       4,
       {"abc\x1a"
        "def"}},
      {"abc\x1a", 4, {"abc"}},
      {"abc\x1a\x1a", 4, {"abc\x1a"}},
      {"abc\r\x1a", 5, {"abc"}},
  };
  for (const BoundaryCase& c : cases) {
    Lines expected;
    const std::string bytes = filler(kChannelBufferSize - c.before, expected) + c.tail;
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(read_all(bytes), expected) << visible(c.tail) << " split after " << c.before;
  }
}

TEST_F(ChannelTest, LongLinesComeInPiecesOfTheLongestLine) {
  const std::string longest(kMaxLineLength, 'x');
  const std::string shorter = longest.substr(1);
  const ReadCase cases[] = {
      {longest + "\r\n", {longest}},
      {longest, {longest}},
      {longest + "\0\r\n"s, {longest}},
      // A line end right after a full piece belongs to it: no empty line follows.
      {longest + "\r\nb", {longest, "b"}},
      {longest + "x\r\n", {longest, "x"}},
      {longest + "\0x"s, {longest, "x"}},
      {longest + longest, {longest, longest}},
      {longest + longest + "yz\r\n", {longest, longest, "yz"}},
      // A CR right after an LF stays in the line, also when a piece ends between the two.
      {shorter + "\n\r\r", {shorter + "\n", "\r"}},
      {shorter + "\n\r\rb", {shorter + "\n", "\r", "b"}},
      {shorter + "\r\n", {shorter}},
      // The LF counts for the bytes right after it alone: a CR after other bytes ends the line,
      // and the line after that starts afresh.
      {shorter + "\nb\r\rc", {shorter + "\n", "b", "", "c"}},
      // A NUL or an LF before the limit: the piece still ends at the longest line's length,
      // and the byte after it starts the next line.
      {"\0"s + longest + "x\r\n", {longest, "x"}},
      {shorter + "\0yz\r\n"s, {shorter + "y", "z"}},
      {"\n" + longest + "\r\n", {"\n" + shorter, "x"}},
  };
  for (const ReadCase& c : cases) {
    const Lines lines = read_all(c.bytes);
    EXPECT_EQ(lines, c.lines) << visible(c.bytes.substr(kMaxLineLength - 2));
  }
  const ReadCase hand_written_cases[] = {
      // The rule of files written by hand: an LF after a full piece is its line end.
      {longest + "\nb", {longest, "b"}},
      {"\0"s + longest + "x\n", {longest, "x"}},
  };
  for (const ReadCase& c : hand_written_cases) {
    const Lines lines = read_all(c.bytes, LineRule::kHandWritten);
    EXPECT_EQ(lines, c.lines) << visible(c.bytes.substr(kMaxLineLength - 2));
  }
  // A long line across the boundary of two blocks.
  Lines expected;
  const std::string bytes = filler(kChannelBufferSize - 10, expected) + std::string(40000, 'z');
  expected.push_back(std::string(kMaxLineLength, 'z'));
  expected.push_back(std::string(40000 - kMaxLineLength, 'z'));
  EXPECT_TRUE(read_all(bytes) == expected);
}

TEST_F(ChannelTest, SizeOfInputIsTheWholeFile) {
  write_file("in.txt", "abc\r\ndef\r\n\x1a");
  channel_open(3, "in.txt", "I");
  Text line;
  channel_read_line(3, line);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(channel_size(3), 11);
  channel_read_line(3, line);
  EXPECT_EQ(line, "def");
  EXPECT_TRUE(channel_at_end(3));
}

TEST_F(ChannelTest, AppendReplacesOnlyALastByteEndMark) {
  // 1,000 bytes y with the end mark at `at`.
  const auto marked = [](std::size_t at) {
    std::string bytes(1000, 'y');
    bytes[at] = '\x1a';
    return bytes;
  };
  struct AppendCase {
    std::string before;
    std::string after;
  };
  const AppendCase cases[] = {
      {"", "x\r\n"},
      {"\x1a", "x\r\n"},
      {"abc\r\n", "abc\r\nx\r\n"},
      {"abc\r\n\x1a", "abc\r\nx\r\n"},
      {"a\x1a\x1a", "a\x1ax\r\n"},
      // A mark in front of other bytes is one of them: nothing after it is written over.
      {"ab\x1a"
       "cdefgh",
       "ab\x1a"
       "cdefghx\r\n"},
      {marked(0), marked(0).append("x\r\n")},
      {marked(872), marked(872).append("x\r\n")},
      {marked(998), marked(998).append("x\r\n")},
      {marked(999), marked(999).substr(0, 999).append("x\r\n")},
  };
  for (const AppendCase& c : cases) {
    write_file("day.dls", c.before);
    channel_open(4, "day.dls", "A");
    channel_print(4, {"x"}, LineEnd::kYes);
    channel_close(4);
    EXPECT_EQ(visible(read_file("day.dls")), visible(c.after)) << visible(c.before.substr(0, 12));
  }
}

TEST_F(ChannelTest, AppendNeverWritesOverBytesAnotherWriterAppended) {
  write_file("day.dls", "mine\r\n\x1a");
  channel_open(4, "day.dls", "A");
  channel_print(4, {"x"}, LineEnd::kYes);
  // Another program appends while the channel's bytes wait in its buffer.
  std::ofstream(std::filesystem::path("day.dls"), std::ios::binary | std::ios::app) << "other\r\n";
  channel_close(4);
  EXPECT_EQ(read_file("day.dls"), "mine\r\nother\r\nx\r\n");
}

TEST_F(ChannelTest, PrintWritesItemsAsBytesAndCrLf) {
  channel_open(8, "ketra.err", "A");
  channel_print(8, {"Anzahl ungleich 9:"}, LineEnd::kNo);
  channel_print(8, {print_form(std::int16_t{10})}, LineEnd::kYes);
  channel_print(8, {"a", "", "\x84\r\n\x1a"}, LineEnd::kNo);
  channel_close(8);
  EXPECT_EQ(read_file("ketra.err"), "Anzahl ungleich 9: 10 \r\na\x84\r\n\x1a");
}

TEST_F(ChannelTest, WaitingBytesReachTheFileWhenFullAtSizeAndAtClose) {
  channel_open(6, "ketra.log", "A");
  channel_print(6, {"abc"}, LineEnd::kNo);
  EXPECT_EQ(read_file("ketra.log"), "");
  EXPECT_EQ(channel_size(6), 3);
  EXPECT_EQ(read_file("ketra.log"), "abc");

  // An item larger than the buffer: every full buffer is written at once, the rest waits.
  const std::string big(kChannelBufferSize + 10, 'b');
  channel_print(6, {big}, LineEnd::kYes);
  EXPECT_EQ(read_file("ketra.log").size(), 3 + kChannelBufferSize);
  channel_close(6);
  EXPECT_EQ(read_file("ketra.log"), "abc" + big + "\r\n");
  EXPECT_EQ(error_of([] { channel_close(6); }), kErrNone);
}

TEST_F(ChannelTest, SyncWritesTheWaitingBytes) {
  channel_open(5, "ketra.shn", "A");
  channel_print(5, {"archive.gz"}, LineEnd::kYes);
  sync_written_files();
  EXPECT_EQ(read_file("ketra.shn"), "archive.gz\r\n");
}

TEST_F(ChannelTest, SyncOfWrittenFilesCoversOpenAndClosedOnes) {
  channel_open(4, "20060601.dls", "A");
  channel_print(4, {"one"}, LineEnd::kYes);
  channel_close(4);
  channel_open(8, "gone.err", "A");
  channel_print(8, {"x"}, LineEnd::kYes);
  channel_close(8);
  std::filesystem::remove("gone.err");  // removed since: nothing left to sync, no error
  channel_open(4, "20060602.dls", "A");
  channel_print(4, {"two"}, LineEnd::kNo);
  EXPECT_EQ(error_of([] { sync_written_files(); }), kErrNone);
  EXPECT_EQ(read_file("20060602.dls"), "two");  // waiting bytes written, channel still open
  channel_print(4, {"!"}, LineEnd::kYes);
  channel_close(4);
  EXPECT_EQ(read_file("20060602.dls"), "two!\r\n");
}

TEST_F(ChannelTest, OpenChecksInOrder) {
  write_file("open.txt", "x");
  write_file("present.txt", "x");
  std::filesystem::create_directory("sub");
  channel_open(2, "open.txt", "I");
  struct OpenCase {
    int number;
    std::string name;
    std::string mode;
    ErrorNumber error;
  };
  const OpenCase cases[] = {
      {0, "", "", kErrBadFileMode},
      {0, "", "O", kErrBadFileMode},
      {0, "", "I", kErrBadFileNameOrNumber},
      {0, "a+b", "I", kErrBadFileName},
      {0, "d:x", "I", kErrDeviceUnavailable},
      {0, "present.txt", "I", kErrBadFileNameOrNumber},
      {256, "present.txt", "I", kErrBadFileNameOrNumber},
      {2, "present.txt", "I", kErrFileAlreadyOpen},
      {2, "missing.txt", "A", kErrFileAlreadyOpen},
      {3, "open.txt", "A", kErrFileAlreadyOpen},
      {3, "sub/../OPEN.TXT", "a", kErrFileAlreadyOpen},
      {3, "*.txt", "I", kErrBadFileName},
      {3, "missing.txt", "I", kErrFileNotFound},
      {3, "nodir\\x.txt", "I", kErrPathNotFound},
      {3, "nodir\\x.txt", "R", kErrPathNotFound},
      {3, "nodir\\x.txt", "A", kErrPathNotFound},
      {3, "present.txt\\x", "I", kErrPathNotFound},
      {3, "sub", "I", kErrPathFileAccess},
      {3, "sub", "A", kErrPathFileAccess},
      {3, "open.txt", "i", kErrNone},
      {3, "open.txt", "R", kErrNone},
      {3, "present.txt", "Append", kErrNone},
  };
  for (const OpenCase& c : cases) {
    const ErrorNumber error = error_of([&] { channel_open(c.number, c.name, c.mode); });
    EXPECT_EQ(error, c.error) << c.number << " " << c.name << " " << c.mode;
    if (c.number == 3) {
      // A failed opening leaves the number closed.
      EXPECT_EQ(error_of([] { channel_size(3); }) == kErrNone, c.error == kErrNone) << c.name;
      channel_close(3);
    }
  }
}

TEST_F(ChannelTest, RandomAndAppendCreateMissingFiles) {
  for (const char* mode : {"R", "A"}) {
    std::filesystem::remove("new.txt");
    channel_open(9, "new.txt", mode);
    EXPECT_EQ(channel_size(9), 0) << mode;
    channel_close(9);
    EXPECT_TRUE(std::filesystem::exists("new.txt")) << mode;
    EXPECT_EQ(read_file("new.txt"), "") << mode;
  }
}

// A writing channel never opens a symbolic link, to a file or to none: error 75, nothing made,
// cut or written where it leads, the number left closed. Input reads through it, and so does a
// writing channel told to follow it.
TEST_F(ChannelTest, WritingChannelsRefuseASymbolicLink) {
  namespace fs = std::filesystem;
  for (const bool to_a_file : {true, false}) {
    SCOPED_TRACE(to_a_file ? "a link to a file" : "a link to none");
    fs::remove("elsewhere.txt");
    if (to_a_file) write_file("elsewhere.txt", "theirs\x1a");
    fs::remove("link.txt");
    fs::create_symlink("elsewhere.txt", "link.txt");
    for (const char* mode : {"R", "A"}) {
      EXPECT_EQ(error_of([&] { channel_open(3, "link.txt", mode); }), kErrPathFileAccess) << mode;
      EXPECT_EQ(error_of([] { channel_size(3); }), kErrBadFileNameOrNumber) << mode;
      EXPECT_EQ(fs::exists("elsewhere.txt"), to_a_file) << mode;
      if (to_a_file) {
        EXPECT_EQ(read_file("elsewhere.txt"), "theirs\x1a") << mode;
      }
    }
    // Followed only to a file that exists: a link to none never makes what it names.
    const auto follow = [] {
      channel_open(3, "link.txt", "R", Here::current(), LineRule::kDos, LinkRule::kFollowed);
    };
    if (to_a_file) {
      follow();
      EXPECT_EQ(channel_size(3), 7);
      channel_close(3);
    } else {
      EXPECT_EQ(error_of(follow), kErrPathFileAccess);
      EXPECT_FALSE(fs::exists("elsewhere.txt"));
    }
    EXPECT_TRUE(fs::is_symlink("link.txt"));
    if (to_a_file) {
      Text line;
      channel_open(3, "link.txt", "I");
      channel_read_line(3, line);
      EXPECT_EQ(line, "theirs");
      channel_close(3);
    }
  }
}

TEST_F(ChannelTest, OperationsRefuseWrongNumbersAndModes) {
  write_file("in.txt", "");
  channel_open(1, "in.txt", "I");
  channel_open(4, "out.txt", "A");
  Text line;
  struct ModeCase {
    const char* what;
    std::function<void()> body;
    ErrorNumber error;
  };
  const ModeCase cases[] = {
      {"read past the end", [&] { channel_read_line(1, line); }, kErrInputPastEnd},
      {"read append", [&] { channel_read_line(4, line); }, kErrInputPastEnd},
      {"at end of append", [] { channel_at_end(4); }, kErrBadFileMode},
      {"print to input", [] { channel_print(1, {"x"}, LineEnd::kYes); }, kErrBadFileMode},
      {"size closed", [] { channel_size(7); }, kErrBadFileNameOrNumber},
      {"at end closed", [] { channel_at_end(7); }, kErrBadFileNameOrNumber},
      {"read closed", [&] { channel_read_line(7, line); }, kErrBadFileNameOrNumber},
      {"print closed", [] { channel_print(7, {"x"}, LineEnd::kYes); }, kErrBadFileNameOrNumber},
      {"read 0", [&] { channel_read_line(0, line); }, kErrBadFileNameOrNumber},
      {"print 256", [] { channel_print(256, {"x"}, LineEnd::kNo); }, kErrBadFileNameOrNumber},
      {"size -1", [] { channel_size(-1); }, kErrBadFileNameOrNumber},
      {"close closed", [] { channel_close(7); }, kErrNone},
      {"close 0", [] { channel_close(0); }, kErrNone},
  };
  for (const ModeCase& c : cases) EXPECT_EQ(error_of(c.body), c.error) << c.what;
}

TEST_F(ChannelTest, DiskFull) {
  if (const auto why = ketra_test::full_device_unavailable()) GTEST_SKIP() << *why;
  // A full buffer is written at once, so the failure shows at the print.
  channel_open(4, "/dev/full", "A");
  EXPECT_EQ(
      error_of([] { channel_print(4, {std::string(kChannelBufferSize, 'x')}, LineEnd::kNo); }),
      kErrDiskFull);
  // The refused bytes are not offered again when the channel closes.
  EXPECT_EQ(error_of([] { channel_close(4); }), kErrNone);
}

TEST_F(ChannelTest, CloseAllClosesEveryChannelAndReportsTheFirstFailure) {
  if (const auto why = ketra_test::full_device_unavailable()) GTEST_SKIP() << *why;
  channel_open(1, "/dev/full", "A");
  channel_print(1, {"lost"}, LineEnd::kYes);
  channel_open(2, "kept.txt", "A");
  channel_print(2, {"kept"}, LineEnd::kYes);
  write_file("in.txt", "x");
  channel_open(3, "in.txt", "I");

  EXPECT_EQ(error_of([] { close_all_channels(); }), kErrDiskFull);
  EXPECT_EQ(read_file("kept.txt"), "kept\r\n");
  for (const int number : {1, 2, 3}) {
    EXPECT_EQ(error_of([=] { channel_size(number); }), kErrBadFileNameOrNumber) << number;
  }
  EXPECT_EQ(error_of([] { close_all_channels(); }), kErrNone);
}

TEST_F(ChannelTest, ANewFileIsOpenedOnceByTheOpeningThatMakesIt) {
  // Made, closed and opened again, a new file could be missed by the second opening.
  for (const char* mode : {"A", "R"}) {
    std::filesystem::remove("new.dls");
    arm_fault({FaultOperation::kOpen, "new.dls", ENFILE, 2});
    channel_open(4, "new.dls", mode);
    EXPECT_EQ(unfired_fault_count(), 1u) << mode;
    clear_faults();
    channel_print(4, {"x"}, LineEnd::kYes);
    channel_close(4);
    EXPECT_EQ(read_file("new.dls"), "x\r\n") << mode;
  }
}

TEST_F(ChannelTest, AccessRefusedOpeningSettlesForLessOrGivesUp) {
  struct Case {
    const char* mode;
    std::vector<int> refusals;  // the errno of each opening refused in turn
    int openings;               // how many openings channel_open makes in all
    ErrorNumber error;          // of channel_open
    bool writes;                // whether a line printed then reaches the file
  } cases[] = {
      // Random mode: read-write refused, then write-only, then read-only.
      {"R", {EACCES}, 2, kErrNone, true},
      {"R", {EROFS}, 2, kErrNone, true},
      {"R", {EACCES, EPERM}, 3, kErrNone, false},
      {"R", {EACCES, EACCES, EACCES}, 3, kErrPathFileAccess, false},
      // Append mode must read the file's end: it takes no less than read-write.
      {"A", {EACCES}, 2, kErrPathFileAccess, false},
      {"A", {EACCES, EACCES}, 2, kErrPathFileAccess, false},
      // Any other failure is no refusal: nothing else is tried.
      {"R", {EIO}, 1, kErrDeviceIo, false},
      {"A", {ENOSPC}, 1, kErrDiskFull, false},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.mode) + " " + std::to_string(c.refusals.size()) +
                              " refusals, first errno " + std::to_string(c.refusals.front());
    write_file("shared.txt", "");
    for (const int error : c.refusals) arm_fault({FaultOperation::kOpen, "shared.txt", error});
    // Fires at one opening more than there should be.
    arm_fault({FaultOperation::kOpen, "shared.txt", ENFILE, c.openings});
    EXPECT_EQ(error_of([&] { channel_open(7, "shared.txt", c.mode); }), c.error) << label;
    EXPECT_EQ(unfired_fault_count(), 1u) << label;
    clear_faults();
    if (c.error != kErrNone) continue;
    channel_print(7, {"x"}, LineEnd::kYes);
    EXPECT_EQ(error_of([] { channel_close(7); }) == kErrNone, c.writes) << label;
    EXPECT_EQ(read_file("shared.txt"), c.writes ? "x\r\n" : "") << label;
  }
}

TEST_F(ChannelTest, WriteAndSyncFailuresByMeaning) {
  const auto close_then_sync_all = [] {
    channel_close(4);
    sync_written_files();
  };
  struct Case {
    const char* label;
    Fault fault;
    std::function<void()> body;
    ErrorNumber error;
  } cases[] = {
      {"write at close, disk full",
       {FaultOperation::kWrite, "day.dls", ENOSPC},
       [] { channel_close(4); },
       kErrDiskFull},
      {"write at close, I/O",
       {FaultOperation::kWrite, "day.dls", EIO},
       [] { channel_close(4); },
       kErrDeviceIo},
      {"write at sync, too large",
       {FaultOperation::kWrite, "day.dls", EFBIG},
       [] { sync_written_files(); },
       kErrDiskFull},
      {"sync of the open file, I/O",
       {FaultOperation::kSync, "day.dls", EIO},
       [] { sync_written_files(); },
       kErrDeviceIo},
      {"sync, disk full",
       {FaultOperation::kSync, "day.dls", ENOSPC},
       [] { sync_written_files(); },
       kErrDiskFull},
      {"sync of the closed file",
       {FaultOperation::kSync, "day.dls", EIO},
       close_then_sync_all,
       kErrDeviceIo},
      {"closed file not to be opened again",
       {FaultOperation::kOpen, "day.dls", EACCES},
       close_then_sync_all,
       kErrPathFileAccess},
  };
  for (const Case& c : cases) {
    // Armed first, a fault that never fires has the day file's descriptor named at its opening.
    arm_fault({FaultOperation::kRename, "never.renamed"});
    channel_open(4, "day.dls", "A");
    channel_print(4, {"line"}, LineEnd::kYes);
    arm_fault(c.fault);
    EXPECT_EQ(error_of(c.body), c.error) << c.label;
    EXPECT_EQ(unfired_fault_count(), 1u) << c.label;
    clear_faults();
    error_of([] { close_all_channels(); });
    error_of([] { sync_written_files(); });
  }
}

}  // namespace
}  // namespace ketra
