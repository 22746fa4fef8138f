// The ledger: the selection against it with its console notices, and the recording of handled
// archives.
#include "select/ledger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "record/archive_transactions.h"
#include "run_util.h"
#include "select/archive_order.h"
#include "support/errors/error.h"
#include "support/files/channel.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::read_file;
using ketra_test::run_in_child;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

using Names = std::vector<std::string>;

// The selections here meet no archive changed in place.
void report_nothing(std::string_view) {}

// One selection in a child process, whose console output is captured: the case's files are
// written, then prepare_ledger, count_listing, size_archive_list, select_archives and
// order_archives run as a run does. The child leaves the ordered names in selected.txt and
// exits with 0, or with the error number that ended it.
struct SelectCase {
  const char* what;
  // An absent ledger and an empty one are separate cases: with nullopt no ketra.shn is written
  // before the child starts, with "" an empty one is. Both must end as an empty file.
  std::optional<std::string> ledger;  // nullopt: no ledger yet
  // The bytes of ketra.tmp. No bytes at all list no name, while a single empty line lists one
  // archive with an empty name.
  std::string listing;
  // In the order that order_archives leaves, not that of the listing: the first case lists
  // log_02012006.gz ahead of log_01012006.gz and expects them the other way round.
  Names selected;
  // Notices follow the listing, not the ledger: with b, d, x in the ledger and a, d, c, b listed,
  // the one for d comes before the one for b.
  std::string console;
  // Left out by every case, so 0 is expected throughout. Another value would be compared with the
  // failure number that select_in_child returns, and selected.txt would not be read.
  int error = 0;
};

int select_in_child() {
  try {
    prepare_ledger();
    ArchiveList list;
    size_archive_list(list, count_listing());
    SelectedFingerprints fingerprints;
    const std::int64_t count = select_archives(list, "", fingerprints, report_nothing);
    // The list is sized for the whole listing first, so the selection has to shrink it to what it
    // kept: three names listed and one of them in the ledger must give a count of 2 and a size of
    // 2. A mismatch ends the child with 200, which no case expects.
    if (count != static_cast<std::int64_t>(list.size())) return 200;
    order_archives(list, "");
    std::string joined;
    // Each name gets its own line end, so that one empty name ("\n") can be told from no name at
    // all (""); lines_of relies on this.
    for (const auto& name : list) joined += name + "\n";
    write_file("selected.txt", joined);
    close_all_channels();
    return 0;
  } catch (const Failure& failure) {
    close_all_channels();
    return static_cast<int>(failure.number);
  }
}

// The inverse of the joining in select_in_child. Only text that a line end closes counts: "" gives
// no names, "\n" gives one empty name, and "a\nb" would give just "a".
Names lines_of(const std::string& joined) {
  Names names;
  std::size_t start = 0;
  // The condition sets `end` before the body or the step reads it; the step then moves past the
  // line end found.
  for (std::size_t end; (end = joined.find('\n', start)) != std::string::npos; start = end + 1) {
    names.push_back(joined.substr(start, end - start));
  }
  return names;
}

// Every listed name is judged on its own and byte for byte: a differing letter case or a trailing
// blank makes it a new archive, and a name listed twice is kept twice or reported twice.
TEST(SelectArchives, KeepsWhatTheLedgerDoesNotHoldExactly) {
  // With " schon verarbeitet." behind it the notice is 89 characters long, and it must still come
  // out as one unbroken line.
  const std::string long_name(70, 'n');
  const std::string over_long_line(40000, 'y');
  const SelectCase cases[] = {
      {"no ledger", std::nullopt, crlf_lines({"log_02012006.gz", "log_01012006.gz"}),
       {"log_01012006.gz", "log_02012006.gz"}, ""},
      {"empty ledger", "", crlf_lines({"log_01012006.gz"}), {"log_01012006.gz"}, ""},
      {"empty listing", crlf_lines({"log_01012006.gz"}), "", {}, ""},
      {"exact match", crlf_lines({"log_01012006.gz"}),
       crlf_lines({"log_03012006.gz", "log_01012006.gz", "log_02012006.gz"}),
       {"log_02012006.gz", "log_03012006.gz"}, "log_01012006.gz schon verarbeitet.\r\n"},
      {"notices in listing order", crlf_lines({"b.gz", "d.gz", "x.gz"}),
       crlf_lines({"a.gz", "d.gz", "c.gz", "b.gz"}), {"a.gz", "c.gz"},
       crlf_lines({"d.gz schon verarbeitet.", "b.gz schon verarbeitet."})},
      {"letter case counts", crlf_lines({"LOG_01012006.GZ"}), crlf_lines({"log_01012006.gz"}),
       {"log_01012006.gz"}, ""},
      {"trailing blank in the ledger", crlf_lines({"log_01012006.gz "}),
       crlf_lines({"log_01012006.gz"}), {"log_01012006.gz"}, ""},
      {"trailing blank in the listing", crlf_lines({"log_01012006.gz"}),
       crlf_lines({"log_01012006.gz "}), {"log_01012006.gz "}, ""},
      {"ledger with LF line ends", "log_01012006.gz\nlog_02012006.gz\n",
       crlf_lines({"log_01012006.gz", "log_02012006.gz", "log_03012006.gz"}), {"log_03012006.gz"},
       crlf_lines({"log_01012006.gz schon verarbeitet.", "log_02012006.gz schon verarbeitet."})},
      {"listed twice", "", crlf_lines({"log_01012006.gz", "log_01012006.gz"}),
       {"log_01012006.gz", "log_01012006.gz"}, ""},
      {"listed twice, handled before", crlf_lines({"log_01012006.gz", "log_01012006.gz"}),
       crlf_lines({"log_01012006.gz", "log_01012006.gz"}), {},
       crlf_lines({"log_01012006.gz schon verarbeitet.", "log_01012006.gz schon verarbeitet."})},
      {"empty listing line", crlf_lines({"a.gz"}), crlf_lines({""}), {""}, ""},
      {"empty line in both", crlf_lines({"a.gz", ""}), crlf_lines({""}), {},
       crlf_lines({" schon verarbeitet."})},
      {"notice is one item", crlf_lines({long_name}), crlf_lines({long_name}), {},
       crlf_lines({long_name + " schon verarbeitet."})},
      // A ledger line longer than a line can be is read in pieces: it matches no listed name
      // and stops no lookup.
      {"over-long line after the match", crlf_lines({"a.gz", over_long_line}),
       crlf_lines({"a.gz"}), {}, crlf_lines({"a.gz schon verarbeitet."})},
      {"over-long line reached", crlf_lines({"a.gz", over_long_line}),
       crlf_lines({"a.gz", "b.gz"}), {"b.gz"}, crlf_lines({"a.gz schon verarbeitet."})},
  };
  for (const auto& c : cases) {
    // A new directory per case, so that a selected.txt from an earlier case cannot pass for one
    // that this child failed to write.
    ScopedTempDir dir;
    if (c.ledger) write_file("ketra.shn", *c.ledger);
    write_file("ketra.tmp", c.listing);
    const auto result = run_in_child(select_in_child);
    EXPECT_EQ(result.status, c.error) << c.what;
    EXPECT_EQ(result.output, c.console) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(lines_of(read_file("selected.txt")), c.selected) << c.what;
    }
    // The selection only reads the ledger; preparing it creates a missing one empty.
    ASSERT_TRUE(fs::exists("ketra.shn")) << c.what;
    // Compared byte for byte, so the ledger with LF line ends must keep them too.
    EXPECT_EQ(read_file("ketra.shn"), c.ledger.value_or("")) << c.what;
  }
}

TEST(LedgerLines, ARecordIsTheNameAndCrLfAndTheLedgerHoldsRecordsInOrder) {
  EXPECT_EQ(ledger_line("a b.gz"), "a b.gz\r\n");
  // Six characters of name and two of line end.
  EXPECT_EQ(ledger_line_size("a b.gz"), 8u);
  const std::vector<std::string> names = {"b.gz", "c.gz"};
  const struct {
    const char* bytes;  // the ledger from where the first record would begin
    // How many of `names`, from the first on, stand there as whole records. Counting stops at the
    // first that differs or is cut short: "b.gz\r\nc.g" holds 1, and c.gz before b.gz holds 0.
    // Unlike in the selection, a bare LF ends no record here.
    std::size_t held;
  } cases[] = {
      {"", 0},
      {"b.gz\r\n", 1},
      {"b.gz\r\nc.gz\r\n", 2},
      {"b.gz\r\nc.gz\r\nd.gz\r\n", 2},
      {"b.gz\r\nc.g", 1},
      {"c.gz\r\nb.gz\r\n", 0},
      {"b.gz\n", 0},
      {"b.gz\r", 0},
      {"b.gzx\r\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ledger_lines_held(c.bytes, names), c.held) << c.bytes;
  }
}

class LedgerOnDisk : public ::testing::Test {
 protected:
  // GoogleTest calls this before it destroys the fixture, so the channels are closed while dir_
  // still exists, also after a failed ASSERT.
  void TearDown() override { close_all_channels(); }
  ScopedTempDir dir_;
};

TEST_F(LedgerOnDisk, RecordAppendsTheNameAndCrLf) {
  // The line already there ends in LF only; recording must append behind it and leave it as it is.
  write_file("ketra.shn", "log_01012006.gz\n");
  ArchiveTransactions transactions{"ketra.shn", {}, RecordingPlan::for_run(3)};
  // The blank, the quote and the characters special to a shell must reach the ledger unchanged.
  for (const char* name : {"log_02012006.gz", "a b;c&d>e|f\"g.gz", "ab.gz"}) {
    transactions.record(name, "");
  }
  // The ledger is read only after this returns; the test does not count on record() having written
  // by itself.
  transactions.wait();
  EXPECT_EQ(read_file("ketra.shn"),
            "log_01012006.gz\n" + crlf_lines({"log_02012006.gz", "a b;c&d>e|f\"g.gz", "ab.gz"}));
}

// A recorded archive, short names included, is known to the next run's selection.
TEST_F(LedgerOnDisk, RecordedArchiveIsNotSelectedAgain) {
  const Names listed = {"log_02012006.gz", "ab.gz", "log_01012006.gz"};
  write_file("ketra.tmp", crlf_lines(listed));
  prepare_ledger();
  ArchiveList first;
  size_archive_list(first, count_listing());
  SelectedFingerprints fingerprints;
  select_archives(first, "", fingerprints, report_nothing);
  order_archives(first, "");
  // An ASSERT, since the records below pick their archives by index. ab.gz comes last here
  // although it sorts first by letter.
  ASSERT_EQ(first, (Names{"log_01012006.gz", "log_02012006.gz", "ab.gz"}));
  ArchiveTransactions transactions{"ketra.shn", {}, RecordingPlan::for_run(3)};
  transactions.record(first[0], "");
  transactions.record(first[2], "");
  transactions.wait();

  // The second run reads the same ketra.tmp again, so only the two records made above can account
  // for a different selection.
  ArchiveList second;
  size_archive_list(second, count_listing());
  testing::internal::CaptureStdout();
  EXPECT_EQ(select_archives(second, "", fingerprints, report_nothing), 1);
  const std::string console = testing::internal::GetCapturedStdout();
  // A search, not a comparison of the whole output: log_01012006.gz was recorded as well and gets
  // its own notice.
  EXPECT_NE(console.find("ab.gz schon verarbeitet."), std::string::npos) << console;
  order_archives(second, "");
  EXPECT_EQ(second, Names{"log_02012006.gz"});
}

TEST_F(LedgerOnDisk, PrepareCreatesAMissingLedgerAndKeepsAnExistingOne) {
  prepare_ledger();
  ASSERT_TRUE(fs::exists("ketra.shn"));
  EXPECT_EQ(read_file("ketra.shn"), "");
  // The last line has no line end, and preparing the ledger must not add one.
  write_file("ketra.shn", "a.gz\nb.gz");
  prepare_ledger();
  EXPECT_EQ(read_file("ketra.shn"), "a.gz\nb.gz");
}

}  // namespace
}  // namespace ketra
