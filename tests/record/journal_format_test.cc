// The journal's line grammar, both ways in one table: the entries that the lines of a journal
// hold, and for well-formed ones, the very bytes that writing those entries gives.
#include "record/journal_format.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ketra {

// Entries as a failing case shows them: the archive, then each file line.
void PrintTo(const JournalEntry& entry, std::ostream* out) {
  *out << entry.archive << " [" << entry.ledger.length << " " << entry.ledger.name << "]";
  // Each file is shown as its length and then its name, the order of a journal line, so a mismatch
  // can be compared with the case's bytes directly.
  for (const FileLength& file : entry.files) *out << " [" << file.length << " " << file.name << "]";
}

namespace {

// The bytes that writing `entries` gives, each head with ketra.shn and the entry's own lengths.
std::string written(const std::vector<JournalEntry>& entries) {
  std::string lines;
  for (const JournalEntry& entry : entries) {
    // The first file of an entry has to be the ketra.fpr one: its length goes into the head and
    // its name is not passed on. An entry without files must not come here, as front() of an empty
    // vector is undefined.
    const FileLength& fingerprints = entry.files.front();
    append_entry_head(lines, entry.archive, entry.ledger.name, entry.ledger.length,
                      fingerprints.length);
    // Starts at 1 because the head already holds the line of files[0]; from 0, ketra.fpr would be
    // written twice.
    for (std::size_t i = 1; i < entry.files.size(); ++i) {
      append_file_line(lines, entry.files[i].length, entry.files[i].name);
    }
  }
  return lines;
}

TEST(JournalFormat, LinesAndEntriesOneTable) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<JournalEntry> entries;
    bool as_written;  // the bytes are those that writing the entries gives
  };
  const FileLength ledger{6, "ketra.shn"};
  const FileLength fingerprints{3, "ketra.fpr"};
  // Parses to b.gz with the ledger at 6 and ketra.fpr at 3. A case whose very next line is bad
  // therefore still expects one entry holding just the fingerprints file, not an empty list.
  const std::string head = "b.gz\r\n6 ketra.shn\r\n3 ketra.fpr\r\n";
  // The two long lengths lie one apart: 9223372036854775807 is the largest signed 64-bit value,
  // and one more no longer fits. A bad line also loses the good ones after it: of 1.dls, the x
  // line and 3.dls, only 1.dls remains. A name that no archive writes is merely skipped, so the
  // 2.dls behind such names still counts.
  const Case cases[] = {
      {"empty", "", {}, true},
      {"an entry of two files",
       head + "120 20150517.dls\r\n0 ketra.err\r\n",
       {{"b.gz", ledger, {fingerprints, {120, "20150517.dls"}, {0, "ketra.err"}}}},
       true},
      {"a second entry, begun while the first waited for its ledger line",
       head + "5 1.dls\r\nc.gz\r\n6 ketra.shn\r\n13 ketra.fpr\r\n0 2.dls\r\n",
       {{"b.gz", ledger, {fingerprints, {5, "1.dls"}}},
        {"c.gz", ledger, {{13, "ketra.fpr"}, {0, "2.dls"}}}},
       true},
      {"a name holding blanks",
       head + "2 2015 517.dls\r\n",
       {{"b.gz", ledger, {fingerprints, {2, "2015 517.dls"}}}},
       true},
      {"a length of 19 digits",
       head + "9223372036854775807 1.dls\r\n",
       {{"b.gz", ledger, {fingerprints, {9223372036854775807, "1.dls"}}}},
       true},
      {"an incomplete last line is left out",
       head + "5 1.dls\r\n1 2.dl",
       {{"b.gz", ledger, {fingerprints, {5, "1.dls"}}}},
       false},
      {"a line cut after its CR is left out",
       head + "5 1.dls\r",
       {{"b.gz", ledger, {fingerprints}}},
       false},
      {"no ledger line after the first: nothing", "b.gz\r\n6 ketra.s", {}, false},
      {"a ledger line naming another file begins no entry",
       "b.gz\r\n0 .\r\n0 1.dls\r\n",
       {},
       false},
      {"a line not of a length and a name ends the entries",
       head + "5 1.dls\r\nx 2.dls\r\n0 3.dls\r\n",
       {{"b.gz", ledger, {fingerprints, {5, "1.dls"}}}},
       false},
      {"a negative length ends them",
       head + "-1 1.dls\r\n",
       {{"b.gz", ledger, {fingerprints}}},
       false},
      {"a length too long for 64 bits ends them",
       head + "9223372036854775808 1.dls\r\n",
       {{"b.gz", ledger, {fingerprints}}},
       false},
      {"a blank before the length ends them",
       head + " 5 1.dls\r\n",
       {{"b.gz", ledger, {fingerprints}}},
       false},
      {"a length without a name ends them",
       head + "5 \r\n",
       {{"b.gz", ledger, {fingerprints}}},
       false},
      {"a second entry without its ledger line ends them",
       head + "5 1.dls\r\nc.gz\r\n0 2.dls\r\n",
       {{"b.gz", ledger, {fingerprints, {5, "1.dls"}}}},
       false},
      {"names that no archive writes are passed over",
       head + "0 ketra.pfd\r\n0 ketra.log\r\n0 ketra.jnl\r\n0 sub/1.dls\r\n0 x.DLS\r\n0 .dls\r\n"
              "0 2.dls\r\n",
       {{"b.gz", ledger, {fingerprints, {0, "2.dls"}}}},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_journal(c.bytes), c.entries) << c.label;
    // Where this is false the parse drops some of the bytes, such as a cut last line, so writing
    // the entries back cannot give them again and the case is tested one way only.
    if (c.as_written) {
      EXPECT_EQ(written(c.entries), c.bytes) << c.label;
    }
  }
}

}  // namespace
}  // namespace ketra
