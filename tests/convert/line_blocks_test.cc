// The line loop with its work done ahead in blocks: for every way of sharing the work out (no
// thread, one worker, several, threads refused) and blocks from one line to a megabyte, the day
// files, the error report and the console hold exactly what the loop gives one line at a time,
// also where a block boundary falls at each kind of line end, where a line takes its date field
// or its report's good line from the block before, and where a failure stops the loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "convert/day_file.h"
#include "convert/error_report.h"
#include "convert/line_split.h"
#include "convert/log_converter.h"
#include "failure_util.h"
#include "fault/fault_seam.h"
#include "run_util.h"
#include "support/files/channel.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ketra_test::crlf_lines;
using ketra_test::read_file;

constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

Text log_line(std::string_view date, std::string_view path = "/") {
  Text line = "192.0.2.1 - - [";
  line.append(date).append("] \"GET ").append(path).append(" HTTP/1.1\" 200 5 \"-\" \"UA 1\"");
  return line;
}

// What a conversion left: every file but the converted log, the error report's date and time
// lines masked, the console, the day count and the error raised.
struct Outcome {
  std::map<std::string, std::string> files;
  std::string console;
  std::int64_t day_count = 0;
  ErrorNumber error = kErrNone;
  bool operator==(const Outcome&) const = default;
};

std::string masked(std::string bytes) {
  static const std::regex stamp("(^|\n)[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n");
  return std::regex_replace(bytes, stamp, "$1<stamp>\r\n");
}

// The faults each conversion meets, armed afresh before it.
using Faults = std::vector<Fault>;

// Converts each of `logs` in turn as one archive's converted log, in a fresh directory, with
// `convert` running the loop over channel 3.
template <typename Convert>
Outcome outcome_of(const std::vector<std::string>& logs, const Faults& faults,
                   const std::string& name, Convert convert) {
  const fs::path home = fs::current_path();
  const fs::path directory = home / name;
  fs::remove_all(directory);
  fs::create_directories(directory);
  fs::current_path(directory);
  Outcome outcome;
  outcome.error = ketra_test::error_of([&] {
    for (const std::string& log : logs) {
      ketra_test::write_file("unix2dos.out", log);
      for (const Fault& fault : faults) arm_fault(fault);
      channel_open(3, "unix2dos.out", "I");
      convert(outcome);
      channel_close(3);
      clear_faults();
    }
  });
  clear_faults();
  close_all_channels();
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string file = entry.path().filename().string();
    if (file != "unix2dos.out") outcome.files[file] = masked(read_file(entry.path()));
  }
  fs::current_path(home);
  return outcome;
}

// The loop one line at a time, as the program had it before its work went ahead in blocks.
Outcome line_by_line(const std::vector<std::string>& logs, const Faults& faults = {}) {
  std::string console_bytes;
  Console out([&](std::string_view bytes) { console_bytes.append(bytes); }, false, Charset::kCp850);
  DayFiles day_files(out);
  ErrorReport report(out);
  TextArray field_list(kFieldListUpper);
  Text line, work, record, key;
  Outcome outcome = outcome_of(logs, faults, "line_by_line", [&](Outcome&) {
    while (!channel_at_end(3)) {
      channel_read_line(3, line);
      const int count = split_fields(clean_line(line, work), record, field_list);
      if (count != kGoodFieldCount) report.report_malformed_line(line, record, count);
      build_timestamp_key(text_array_at(field_list, 4), kMonths, key);
      day_files.write_day_record(key, record);
      if (count == kGoodFieldCount) report.keep_good_line(line, record);
    }
  });
  outcome.console = console_bytes;
  outcome.day_count = day_files.day_count();
  return outcome;
}

// How a conversion shares its work out; `refused` threads are refused when it starts them.
struct Sharing {
  const char* name;
  LineWork work;
  int refused = 0;
};

const Sharing kSharings[] = {
    {"inline, one line a block", {0, 1}},
    {"inline, 100 bytes", {0, 100}},
    {"inline, 1 MiB", {0, 1 << 20}},
    {"one worker, one line a block", {1, 1}},
    {"three workers, one line a block", {3, 1}},
    {"three workers, 7 bytes", {3, 7}},
    {"three workers, 4 KiB", {3, 4096}},
    {"four workers, 1 MiB", {4, 1 << 20}},
    {"cutting refused its thread", {3, 64}, 1},
    {"every thread refused", {2, 64}, 3},
};

Outcome in_blocks(const Sharing& sharing, const std::vector<std::string>& logs,
                  const Faults& faults = {}) {
  std::string console_bytes;
  Console out([&](std::string_view bytes) { console_bytes.append(bytes); }, false, Charset::kCp850);
  for (int i = 0; i < sharing.refused; ++i) arm_fault(thread_refusal(ThreadRole::kLines));
  LogConverter converter({Text(kMonths)}, out, sharing.work);
  // The threads are asked for at the first converted log, while the refusals are armed.
  Outcome outcome =
      outcome_of(logs, faults, sharing.name, [&](Outcome&) { converter.convert_channel(3); });
  outcome.console = console_bytes;
  outcome.day_count = converter.day_count();
  return outcome;
}

// Every sharing gives what the loop one line at a time gives.
void expect_same_everywhere(const std::vector<std::string>& logs, const Faults& faults = {}) {
  const Outcome expected = line_by_line(logs, faults);
  for (const Sharing& sharing : kSharings) {
    const Outcome got = in_blocks(sharing, logs, faults);
    EXPECT_EQ(got.error, expected.error) << sharing.name;
    EXPECT_EQ(got.console, expected.console) << sharing.name;
    EXPECT_EQ(got.day_count, expected.day_count) << sharing.name;
    EXPECT_EQ(got.files.size(), expected.files.size()) << sharing.name;
    for (const auto& [name, bytes] : expected.files) {
      const auto found = got.files.find(name);
      ASSERT_NE(found, got.files.end()) << sharing.name << ": " << name;
      EXPECT_TRUE(found->second == bytes) << sharing.name << ": " << name << " differs, "
                                          << found->second.size() << " bytes, not " << bytes.size();
    }
  }
}

class LineBlocksTest : public ::testing::Test {
 protected:
  void TearDown() override {
    clear_faults();
    close_all_channels();
  }
  ketra_test::ScopedTempDir dir_;
};

TEST_F(LineBlocksTest, EveryKindOfLineEndAtEveryBlockBoundary) {
  const Text good = log_line("01/Jun/2006:08:15:42 +0200");
  const Text next_day = log_line("02/Jun/2006:00:00:01 +0200");
  // A line of more than the longest line: its piece ends in an LF, so the CR after it stays in
  // the line, and the rest is a line of its own.
  Text long_line = log_line("01/Jun/2006:09:00:00 +0200", Text(kMaxLineLength, 'p'));
  long_line.resize(kMaxLineLength - 1);
  long_line += "\n\rrest of it\r\n";
  const std::string log = good + "\r" +          // CR alone
                          next_day + "\r\n" +    // CR LF
                          "x\0y z\r\n"s +        // a NUL inside a line
                          good + "\0\r\n"s +     // a NUL before the line end
                          "a\nb c\r\n" +         // an LF that stays in the line
                          "\r\n\r" + "\r\r\n" +  // empty lines
                          long_line + next_day + "\n\r" + good + "\r\x1A";
  // A CR LF is no line end where its CR stays in the line: after an LF, or after a NUL that
  // follows one; bytes taken whole must never be cut there.
  const std::string looks_ended = good + "\n\r\n" + next_day + "\r\n" + "c\n\0\r\nd e\r\n"s +
                                  "\r\n" + "f\0\r\n"s + good + "\r\n";
  // Lines ended by a CR alone, which only the cutting line by line settles.
  std::string cr_alone;
  for (int i = 0; i < 300; ++i) cr_alone += good + "\r";
  expect_same_everywhere({log, log + "\r", "tail\x1A\x1A", "a b\r\n" + good + "\r\n",
                          looks_ended, cr_alone + "\r\n" + looks_ended + cr_alone});
}

TEST_F(LineBlocksTest, LineEndsWhereTheReadsMeetAndLinesNearTheLongest) {
  // The lines are taken straight from the bytes read where they can be: a CR that is the last
  // byte of a read, its LF (or none) in the next, and lines of about the longest line's length.
  const Text good = log_line("01/Jun/2006:08:15:42 +0200");
  std::string filler;
  while (filler.size() + good.size() + 2 < kChannelBufferSize - 100) filler += good + "\r\n";
  const std::string to_the_edge(kChannelBufferSize - 1 - filler.size(), 'q');
  const std::string longest(kMaxLineLength, 'L');
  const std::string near_longest = longest.substr(1);
  expect_same_everywhere({filler + to_the_edge + "\r\n" + good + "\r\n",
                          filler + to_the_edge + "\r" + good + "\r\n",
                          filler + to_the_edge + "\r\r\n" + good,
                          longest + "\r\n" + near_longest + "\r\n" + longest + "x\r" + good});
}

TEST_F(LineBlocksTest, ALineTakesItsDateFieldAndItsReportsGoodLineFromTheBlockBefore) {
  const Text good = log_line("01/Jun/2006:08:15:42 +0200");
  const Text other = log_line("02/Jun/2006:10:00:00 +0200", "/other");
  expect_same_everywhere({crlf_lines({good, "short", "two fields", other, "a b c", "d"}),
                          crlf_lines({"next archive", "x y z w", "v"})});
  // Pinned: with a line a block, the short line is dated by the line before and its report
  // shows it.
  const Outcome got = in_blocks({"one line a block", {3, 1}}, {crlf_lines({good, "a b"})});
  EXPECT_EQ(got.files.at("20060601.dls"),
            crlf_lines({"20060601081542+0200 192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET / "
                        "HTTP/1.1|200|5|-|UA 1|",
                        "20060601081542+0200 a|b|"}));
  EXPECT_EQ(got.files.at("ketra.err"),
            crlf_lines({"Anzahl ungleich 9: 2 ", "<stamp>", "Fehlerlinie:", "a b", "a|b|",
                        "Normallinie:", good,
                        "192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET / HTTP/1.1|200|5|-|UA 1|"}));
}

TEST_F(LineBlocksTest, SampleLogWithMalformedLinesAmongIt) {
  std::ifstream sample(KETRA_DATA_DIR "/access-2015-05.log", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(sample, line);) {
    lines.push_back(line);
    if (lines.size() % 997 == 0) lines.push_back("a malformed line");
    if (lines.size() % 1511 == 0) lines.push_back("x");
  }
  ASSERT_GT(lines.size(), 10000u) << "sample log not found";
  const std::string log = crlf_lines(lines);
  expect_same_everywhere({log.substr(0, log.size() / 3), log.substr(log.size() / 3)});
}

TEST_F(LineBlocksTest, AFailureStopsTheLoopAfterTheLinesBeforeIt) {
  const Text good = log_line("01/Jun/2006:08:15:42 +0200");
  // Each blank-quoted-blank pair grows by a byte when cleaned: past the longest text, error 5.
  Text too_wide;
  while (too_wide.size() + 3 <= kMaxLineLength) too_wide += " \"\"";
  std::vector<std::string> lines(2000, good);
  lines[1500] = "a b";
  lines[1700] = too_wide;
  const Outcome expected = line_by_line({crlf_lines(lines)});
  ASSERT_EQ(expected.error, kErrIllegalCall);
  expect_same_everywhere({crlf_lines(lines)});
  // A failing read of the converted log after its first buffer.
  std::vector<std::string> many(3000, good);
  many[2] = "y z";
  const Faults read_fails = {{FaultOperation::kRead, "unix2dos.out", EIO, 1}};
  ASSERT_NE(line_by_line({crlf_lines(many)}, read_fails).error, kErrNone);
  expect_same_everywhere({crlf_lines(many)}, read_fails);
}

}  // namespace
}  // namespace ketra
