// The fingerprints file read and appended to, its lines, and the fingerprints kept for the
// selected archives.
#include "select/fingerprints.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run_util.h"

namespace ketra {
namespace {

using ketra_test::read_file;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

const std::string kPrint = "3 352441c2 616263";
// The closing blank belongs to the fingerprint, whose third part is empty here, so a line built
// from it has two blanks before the name.
const std::string kOther = "0 00000000 ";

// A line that is passed over still counts as complete: only the bytes after the last LF are left
// out of complete_length. In "incomplete last line" those are the 11 characters of kOther, then "
// b" and CR, 14 in all.
TEST(ParseFingerprints, ValidCompleteLinesOnly) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t incomplete;  // the bytes after the last LF
  } cases[] = {
      {"empty", "", {}, 0},
      {"one line", kPrint + " a.gz\r\n", {{kPrint, "a.gz"}}, 0},
      {"name with blanks", kPrint + " a b .gz\r\n" + kOther + " x\r\n",
       {{kPrint, "a b .gz"}, {kOther, "x"}}, 0},
      {"empty file's fingerprint, empty name", kOther + " \r\n", {{kOther, ""}}, 0},
      {"LF alone ends a line that is passed over", kPrint + " a.gz\n" + kOther + " b\r\n",
       {{kOther, "b"}}, 0},
      {"incomplete last line", kPrint + " a.gz\r\n" + kOther + " b\r", {{kPrint, "a.gz"}}, 14},
      {"incomplete without CR", kPrint + " a.gz\r\n" + kPrint + " b", {{kPrint, "a.gz"}}, 19},
      {"end mark", kPrint + " a.gz\r\n\x1a", {{kPrint, "a.gz"}}, 1},
      {"not a fingerprint", "3 352441C2 616263 a.gz\r\nhello\r\n\r\n" + kPrint + "\r\n", {}, 0},
      {"a line before a valid one", "junk\r\n" + kPrint + " a.gz\r\n", {{kPrint, "a.gz"}}, 0},
  };
  for (const auto& c : cases) {
    const FingerprintsFileContents contents = parse_fingerprints(c.bytes);
    std::vector<std::pair<std::string, std::string>> entries;
    // Pairs let the whole list, order included, be compared in one expectation.
    for (const auto& entry : contents.entries) entries.emplace_back(entry.fingerprint, entry.name);
    EXPECT_EQ(entries, c.entries) << c.what;
    // With the end mark the file has 25 bytes and complete_length is 24, the offset at which an
    // appended line has to begin.
    EXPECT_EQ(contents.complete_length, static_cast<std::int64_t>(c.bytes.size() - c.incomplete))
        << c.what;
    EXPECT_EQ(contents.length, static_cast<std::int64_t>(c.bytes.size())) << c.what;
  }
}

TEST(FingerprintsFile, AppendCutsAnIncompleteLastLineFirst) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    std::string after;
  } cases[] = {
      {"missing file is created", std::nullopt, kPrint + " a.gz\r\n" + kOther + " b c\r\n"},
      {"complete lines stay", kOther + " x\r\n",
       kOther + " x\r\n" + kPrint + " a.gz\r\n" + kOther + " b c\r\n"},
      {"incomplete line cut", kOther + " x\r\n" + kPrint + " y",
       kOther + " x\r\n" + kPrint + " a.gz\r\n" + kOther + " b c\r\n"},
      {"end mark cut", kOther + " x\r\n\x1a",
       kOther + " x\r\n" + kPrint + " a.gz\r\n" + kOther + " b c\r\n"},
      {"a file of one cut line", "3 35", kPrint + " a.gz\r\n" + kOther + " b c\r\n"},
  };
  for (const auto& c : cases) {
    // Each case gets its own directory, so "ketra.fpr" from the case before can't stand in for a
    // missing file.
    ScopedTempDir dir;
    if (c.before) write_file("ketra.fpr", *c.before);
    const FingerprintsFileContents contents = read_fingerprints_file();
    // The appender takes its starting point from the contents just read, so nothing may change the
    // file between the two calls.
    FingerprintsAppender appender(contents);
    appender.append(kPrint, "a.gz");
    appender.append(kOther, "b c");
    appender.close();
    EXPECT_EQ(read_file("ketra.fpr"), c.after) << c.what;
    // With the tail cut and both new lines ended by CR LF, the complete length is the whole file:
    // "3 35" counts as 0, then 24 and 17 bytes make 41.
    EXPECT_EQ(appender.complete_length(), static_cast<std::int64_t>(c.after.size())) << c.what;
  }
  // Nothing appended: the file stays as it is, incomplete line and all.
  ScopedTempDir dir;
  write_file("ketra.fpr", kPrint + " y");
  FingerprintsAppender appender(read_fingerprints_file());
  appender.close();
  EXPECT_EQ(read_file("ketra.fpr"), kPrint + " y");
  // The 19 bytes hold no LF, so none of them are complete; the cut waits for the first append.
  EXPECT_EQ(appender.complete_length(), 0);
}

TEST(FingerprintLine, FingerprintBlankNameCrLf) {
  EXPECT_EQ(fingerprint_line(kPrint, "a b.gz"), kPrint + " a b.gz\r\n");
  SelectedFingerprints kept;
  kept.keep("a.gz", kPrint);
  kept.keep("a.gz", kOther);  // the first kept stays
  EXPECT_EQ(kept.line_of("a.gz"), kPrint + " a.gz\r\n");
  // A name without a kept fingerprint gives no line at all, not even a bare CR LF.
  EXPECT_EQ(kept.line_of("b.gz"), "");
}

}  // namespace
}  // namespace ketra
