// The error report: the eight-line record of a malformed line with the last good line beside
// it, the two-line record of a missing output, and the console notice.
#include "convert/error_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "convert/line_split.h"
#include "run_util.h"
#include "support/files/channel.h"

namespace ketra {
namespace {

using ketra_test::crlf_lines;

const Text kGoodLine =
    "192.0.2.1 - - [01/Jun/2006:08:15:42 +0200] \"GET /index.html HTTP/1.1\" 200 5120 \"-\" "
    "\"ExampleAgent/1.0 (compatible; Test 5.1)\"";
// Each field is followed by a bar, the last one too, and the brackets and quotes around fields are
// gone.
const Text kGoodRecord =
    "192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET /index.html HTTP/1.1|200|5120|-|"
    "ExampleAgent/1.0 (compatible; Test 5.1)|";
// Without the referrer and agent at its end the line has seven fields instead of nine, which makes
// it malformed for the report.
const Text kCommonLine =
    "192.0.2.1 - - [01/Jun/2006:08:15:42 +0200] \"GET /index.html HTTP/1.1\" 200 5120";
const Text kCommonRecord =
    "192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET /index.html HTTP/1.1|200|5120|";

// The report with its date and time line (MM-DD-YYYY HH:MM:SS) written as "<stamp>".
std::string masked_report() {
  // Only a stamp that fills a whole line matches. The line feed before it is captured and put back
  // by $1, so the line count stays the same and the other lines can be compared exactly.
  static const std::regex stamp("(^|\n)[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n");
  return std::regex_replace(ketra_test::read_file("ketra.err"), stamp, "$1<stamp>\r\n");
}

class MalformedReportTest : public ::testing::Test {
 protected:
  // Closes the report while the temporary directory, a member destroyed later, is still there.
  void TearDown() override { close_all_channels(); }

  // Cleans, splits and reports one line as the line loop does.
  void feed(std::string_view line) {
    // The cleaned text goes through work_, and the split fills record_ and returns the field
    // count. The report gets the line as it came, beside the record and the count.
    const int count = split_fields(clean_line(line, work_), record_, fields_);
    report_.report_malformed_line(line, record_, count);
  }

  ketra_test::ScopedTempDir dir_;
  std::string console_bytes_;
  Console console_{[this](std::string_view bytes) { console_bytes_.append(bytes); }, false,
                   Charset::kCp850};
  // One report serves all lines of a test, since it carries the last good line from one call to
  // the next.
  ErrorReport report_{console_};
  TextArray fields_{kFieldListUpper};
  Text work_;
  Text record_;
};

TEST_F(MalformedReportTest, RecordShowsTheLineAndTheLastGoodLine) {
  feed(kGoodLine);
  // A line of nine fields is only remembered; it does not even create the file.
  EXPECT_FALSE(std::filesystem::exists("ketra.err"));
  feed(kCommonLine);
  EXPECT_EQ(masked_report(),
            crlf_lines({"Anzahl ungleich 9: 7 ", "<stamp>", "Fehlerlinie:", kCommonLine,
                        kCommonRecord, "Normallinie:", kGoodLine, kGoodRecord}));
  EXPECT_EQ(console_bytes_, "Error in ketra.err (7).\r\n");
}

TEST_F(MalformedReportTest, TheLatestNineFieldLineIsTheLastGoodLine) {
  // Shorter than the first good line, so that remains of the longer text would show in the report.
  const Text shorter =
      "192.0.2.2 - - [01/Jun/2006:08:15:43 +0200] \"GET / HTTP/1.1\" 200 5 \"-\" \"UA 1\"";
  feed(kGoodLine);
  feed(shorter);
  feed("c");
  EXPECT_EQ(masked_report(),
            crlf_lines({"Anzahl ungleich 9: 1 ", "<stamp>", "Fehlerlinie:", "c", "c|",
                        "Normallinie:", shorter,
                        "192.0.2.2|-|-|01/Jun/2006:08:15:43 +0200|GET / HTTP/1.1|200|5|-|UA 1|"}));
}

TEST_F(MalformedReportTest, RecordsOfOddLines) {
  Text many;
  Text many_record;
  // The line has 120 fields, but splitting stops at 100, so the expected count is 100 and the
  // record holds the first 100 only.
  for (int i = 1; i <= 120; ++i) {
    many += "f ";
    if (i <= 100) many_record += "f|";
  }
  struct Case {
    const char* name;
    Text line;
    const char* count;
    Text record;
  } cases[] = {
      {"empty line", "", "1", "|"},
      {"blanks only", "   ", "1", "|"},
      {"common layout", kCommonLine, "7", kCommonRecord},
      {"more than 99 fields", many, "100", many_record},
  };
  for (const auto& c : cases) {
    // The report is appended to, so the file and the console text of the case before must go
    // first.
    std::filesystem::remove("ketra.err");
    console_bytes_.clear();
    feed(c.line);
    // No case has nine fields, so no good line is ever remembered and the two lines after
    // "Normallinie:" stay empty. An empty line still counts as one field, with the record "|".
    EXPECT_EQ(masked_report(),
              crlf_lines({std::string("Anzahl ungleich 9: ") + c.count + " ", "<stamp>",
                          "Fehlerlinie:", c.line, c.record, "Normallinie:", "", ""}))
        << c.name;
    EXPECT_EQ(console_bytes_, std::string("Error in ketra.err (") + c.count + ").\r\n") << c.name;
  }
}

TEST_F(MalformedReportTest, RecordsAccumulateAfterEarlierContent) {
  ketra_test::write_file("ketra.err", "older run\r\n");
  feed("a b");
  // Fed between the two malformed lines, so the first record has no good line to show and the
  // second has this one.
  feed(kGoodLine);
  feed("c");
  // Not a method of the report object, yet it appends to the same file, after the records already
  // there.
  report_missing_output("x.gz");
  EXPECT_EQ(
      masked_report(),
      "older run\r\n" + crlf_lines({"Anzahl ungleich 9: 2 ", "<stamp>", "Fehlerlinie:", "a b",
                                    "a|b|", "Normallinie:", "", "", "Anzahl ungleich 9: 1 ",
                                    "<stamp>", "Fehlerlinie:", "c", "c|", "Normallinie:", kGoodLine,
                                    kGoodRecord, "KETRA Datei nicht vorhanden:", "GZ: x.gz"}));
}

TEST_F(MalformedReportTest, ArchiveRecords) {
  report_missing_output("access-01062006.gz");
  report_unhandled_archive("access-02062006.gz");
  EXPECT_EQ(ketra_test::read_file("ketra.err"),
            "KETRA Datei nicht vorhanden:\r\nGZ: access-01062006.gz\r\n"
            "KETRA Datei nicht verarbeitet:\r\nGZ: access-02062006.gz\r\n");
  // Unlike a malformed line, these two records put no notice on the console.
  EXPECT_EQ(console_bytes_, "");
}

TEST_F(MalformedReportTest, NoticeIsOneConsoleItem) {
  // 58 columns used leaves 22: the 23-byte notice moves to a new line whole.
  console_.print({std::string(58, '.')}, LineEnd::kNo);
  feed("a b c d e");
  EXPECT_EQ(console_bytes_, std::string(58, '.') + "\r\nError in ketra.err (5).\r\n");
  console_bytes_.clear();
  console_.print({"20060601"}, LineEnd::kNo);
  // After the 8 columns of the day key the 23-byte notice still fits, so it follows on the same
  // line with no blank between.
  feed("a b c d e");
  EXPECT_EQ(console_bytes_, "20060601Error in ketra.err (5).\r\n");
}

}  // namespace
}  // namespace ketra
