// The line loop: converted logs read from disk into day files, error report and console, with
// the state that goes on from one archive to the next.
#include "convert/log_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "run_util.h"
#include "support/files/channel.h"

namespace ketra {
namespace {

using ketra_test::crlf_lines;
using ketra_test::read_file;

// Three letters a month in calendar order, so a name's offset gives its number: Jun starts at
// offset 15, and 15 / 3 + 1 is 6, the 06 in the expected keys.
constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

ConversionConstants standard_constants() { return {Text(kMonths)}; }

// The default tail completes a line of nine fields, the date being the fourth. A tail without the
// last two quoted parts leaves seven, which the loop reports as malformed.
Text log_line(std::string_view date,
              std::string_view tail = " \"GET / HTTP/1.1\" 200 5 \"-\" \"UA 1\"") {
  Text line = "192.0.2.1 - - [";
  line.append(date).append("]").append(tail);
  return line;
}

// The date and time line differs from run to run, so it becomes a fixed mark. The pattern takes a
// whole line only, and $1 puts back the line feed matched before it.
std::string masked_report() {
  static const std::regex stamp("(^|\n)[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n");
  return std::regex_replace(read_file("ketra.err"), stamp, "$1<stamp>\r\n");
}

// Writes `bytes` as the converted log and runs the loop over it on channel 3.
void convert_log(LogConverter& converter, std::string_view bytes) {
  // The file is replaced on each call, so a second call stands for the next archive: only its own
  // lines add to the day count.
  ketra_test::write_file("unix2dos.out", bytes);
  channel_open(3, "unix2dos.out", "I");
  converter.convert_channel(3);
  // Frees channel 3 for the next call. If the loop throws, this is skipped and the fixture's
  // TearDown closes the channel instead.
  channel_close(3);
}

// Member order matters: the console's callback appends to console_bytes_ and the converter uses
// console_, so each is declared after what it needs and destroyed before it. TearDown runs before
// any member goes, so channels are closed while dir_ still exists.
class LineLoopTest : public ::testing::Test {
 protected:
  void TearDown() override { close_all_channels(); }

  ketra_test::ScopedTempDir dir_;
  std::string console_bytes_;
  Console console_{[this](std::string_view bytes) { console_bytes_.append(bytes); }, false,
                   Charset::kCp850};
  LogConverter converter_{standard_constants(), console_};
};

TEST_F(LineLoopTest, EveryLineReachesItsDayFileAfterItsReport) {
  const Text good = log_line("01/Jun/2006:08:15:42 +0200");
  const Text common = log_line("01/Jun/2006:09:00:00 +0200", " \"GET / HTTP/1.1\" 200 5");
  const Text next_day = log_line("02/Jun/2006:00:00:01 +0200");
  convert_log(converter_, crlf_lines({good, common, "short line", next_day}));

  // A day's key is shown without a line end when the day begins, so the first notice continues
  // that line. The entry count comes only when the day changes: good, common and the short line
  // make 3.
  EXPECT_EQ(console_bytes_,
            "20060601Error in ketra.err (7).\r\n"
            "Error in ketra.err (2).\r\n"
            " mit 3 Eintraegen.\r\n"
            "20060602");
  // The count belongs to the current day and started again with next_day.
  EXPECT_EQ(converter_.day_count(), 1);
  close_all_channels();
  // The short line has no fourth field, so the date left in that slot by the line before it,
  // 09:00:00, gives its key.
  EXPECT_EQ(read_file("20060601.dls"),
            crlf_lines({"20060601081542+0200 192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET / "
                        "HTTP/1.1|200|5|-|UA 1|",
                        "20060601090000+0200 192.0.2.1|-|-|01/Jun/2006:09:00:00 +0200|GET / "
                        "HTTP/1.1|200|5|",
                        "20060601090000+0200 short|line|"}));
  EXPECT_EQ(read_file("20060602.dls"),
            crlf_lines({"20060602000001+0200 192.0.2.1|-|-|02/Jun/2006:00:00:01 +0200|GET / "
                        "HTTP/1.1|200|5|-|UA 1|"}));
  const Text good_record = "192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET / HTTP/1.1|200|5|-|UA 1|";
  // Both reports show the same good line. The seven-field line came between them, but only lines
  // of nine fields are kept as good.
  EXPECT_EQ(
      masked_report(),
      crlf_lines({"Anzahl ungleich 9: 7 ", "<stamp>", "Fehlerlinie:", common,
                  "192.0.2.1|-|-|01/Jun/2006:09:00:00 +0200|GET / HTTP/1.1|200|5|",
                  "Normallinie:", good, good_record, "Anzahl ungleich 9: 2 ", "<stamp>",
                  "Fehlerlinie:", "short line", "short|line|", "Normallinie:", good, good_record}));
}

TEST_F(LineLoopTest, StateGoesOnFromOneArchiveToTheNext) {
  const Text good = log_line("01/Jun/2006:08:15:42 +0200");
  convert_log(converter_, crlf_lines({good}));
  convert_log(converter_, crlf_lines({"x y"}));
  // Same day: the day file goes on, its key is shown once, the count goes on; the report of the
  // second archive shows the last good line of the first.
  EXPECT_EQ(console_bytes_, "20060601Error in ketra.err (2).\r\n");
  EXPECT_EQ(converter_.day_count(), 2);
  EXPECT_EQ(masked_report(),
            crlf_lines({"Anzahl ungleich 9: 2 ", "<stamp>", "Fehlerlinie:", "x y", "x|y|",
                        "Normallinie:", good,
                        "192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET / HTTP/1.1|200|5|-|UA 1|"}));
  close_all_channels();
  // The second archive's line has no date of its own; its key comes from the date field kept since
  // the first archive.
  EXPECT_EQ(read_file("20060601.dls"),
            crlf_lines({"20060601081542+0200 192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET / "
                        "HTTP/1.1|200|5|-|UA 1|",
                        "20060601081542+0200 x|y|"}));
}

TEST_F(LineLoopTest, EachReportShowsTheLatestGoodLineWhole) {
  // A good line, then in the next archive a malformed one and a shorter good line of the next
  // day: each report shows the good line before it, whole and alone, also the first report of
  // an archive and the second of two malformed lines in a row.
  const Text first = log_line("01/Jun/2006:08:15:42 +0200",
                              " \"GET /a/longer/path HTTP/1.1\" 200 5 \"-\" \"UA 1\"");
  const Text first_record =
      "192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET /a/longer/path HTTP/1.1|200|5|-|UA 1|";
  // Shorter than the first good line on purpose: if keeping it left the old text's end in place,
  // the later reports would show those extra bytes.
  const Text latest = log_line("02/Jun/2006:00:00:01 +0200");
  const Text latest_record =
      "192.0.2.1|-|-|02/Jun/2006:00:00:01 +0200|GET / HTTP/1.1|200|5|-|UA 1|";
  convert_log(converter_, crlf_lines({first, "a b"}));
  convert_log(converter_, crlf_lines({"c", latest, "d e f", "g h"}));
  // Builds one complete report, so that joining four of them checks their order as well as their
  // content.
  const auto record = [](const char* count, const char* line, const char* fields, const Text& good,
                         const Text& good_record) {
    return crlf_lines({std::string("Anzahl ungleich 9: ") + count + " ", "<stamp>",
                       "Fehlerlinie:", line, fields, "Normallinie:", good, good_record});
  };
  EXPECT_EQ(masked_report(), record("2", "a b", "a|b|", first, first_record) +
                                 record("1", "c", "c|", first, first_record) +
                                 record("3", "d e f", "d|e|f|", latest, latest_record) +
                                 record("2", "g h", "g|h|", latest, latest_record));
}

TEST_F(LineLoopTest, LinesBeforeAnyDateGoToDayFileOne) {
  // No line has filled the date slot yet, so the key is just 01, which both names the file and
  // starts each record.
  convert_log(converter_, crlf_lines({"a b", "c"}));
  close_all_channels();
  EXPECT_EQ(read_file("01.dls"), crlf_lines({"01 a|b|", "01 c|"}));
  // Each report comes before its line's day file; the second notice continues the open line.
  EXPECT_EQ(console_bytes_, "Error in ketra.err (2).\r\n01Error in ketra.err (1).\r\n");
}

TEST_F(LineLoopTest, DateWithSeparatorsFilesInTheCurrentDirectory) {
  std::filesystem::create_directories("2/x");
  // The four characters in the year's place are 2, backslash, slash and colon. In the file name
  // the last three become underscores, while the record and the console keep them as they are.
  const Text line = log_line("01/Jun/2\\/::08:15:42 +0200");
  convert_log(converter_, crlf_lines({line}));
  close_all_channels();
  std::vector<std::string> files;
  // The walk is recursive so that a day file written below the existing directory 2 would show up
  // in the list. Sorting is needed because the iteration order is unspecified.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"./2", "./2/x", "./2___0601.dls", "./unix2dos.out"}));
  EXPECT_EQ(read_file("2___0601.dls"),
            crlf_lines({"2\\/:0601081542+0200 192.0.2.1|-|-|01/Jun/2\\/::08:15:42 +0200|GET / "
                        "HTTP/1.1|200|5|-|UA 1|"}));
  EXPECT_EQ(console_bytes_, "2\\/:0601");
}

TEST_F(LineLoopTest, EmptyConvertedLogWritesNothing) {
  convert_log(converter_, "");
  close_all_channels();
  EXPECT_EQ(console_bytes_, "");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    files.push_back(entry.path().filename().string());
  }
  // Neither a day file nor an error report exists until a line calls for one.
  EXPECT_EQ(files, std::vector<std::string>{"unix2dos.out"});
}

TEST_F(LineLoopTest, SampleLogLinesAllReachTheirDayFiles) {
  std::ifstream sample(KETRA_DATA_DIR "/access-2015-05.log", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(sample, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 10000u) << "sample log not found";
  convert_log(converter_, crlf_lines(lines));
  close_all_channels();
  std::size_t filed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    // Passes over the converted log and any error report, which hold no day records.
    if (entry.path().extension() != ".dls") continue;
    std::ifstream day(entry.path(), std::ios::binary);
    for (std::string line; std::getline(day, line); ++filed) {
      // The first eight characters of a record are its key's date, which must name the file it is
      // in. As getline splits at the line feed, the carriage return is still the last character.
      ASSERT_EQ(line.substr(0, 8) + ".dls", name);
      ASSERT_EQ(line.back(), '\r');
    }
  }
  // Malformed lines are filed too, so the records must equal the input lines in number, whatever
  // their field counts.
  EXPECT_EQ(filed, lines.size());
}

// Runs in a child process: the loop with the program's own console on standard output.
int convert_with_standard_output() {
  LogConverter converter(standard_constants());
  convert_log(converter, crlf_lines({log_line("01/Jun/2006:08:15:42 +0200"),
                                     log_line("02/Jun/2006:08:15:42 +0200")}));
  close_all_channels();
  return 0;
}

TEST(LineLoop, DaySwitchesReachStandardOutput) {
  ketra_test::ScopedTempDir dir;
  const ketra_test::RunResult result = ketra_test::run_in_child(convert_with_standard_output);
  EXPECT_EQ(result.status, 0);
  // The last day's count is missing because no later day follows to bring it out; closing the
  // channels does not print it.
  EXPECT_EQ(result.output, "20060601 mit 1 Eintraegen.\r\n20060602");
}

}  // namespace
}  // namespace ketra
