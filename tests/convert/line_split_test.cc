// Line cleanup and field splitting: the rules one by one, their precedence, the limits, and the
// fast passes against a step-by-step transcription of the rules over many lines.
#include "convert/line_split.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "byte_search_util.h"
#include "failure_util.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

using ketra_test::ByteSearchScope;
using ketra_test::error_of;

// The rules transcribed statement by statement with the text operations; the fast code must give
// exactly what these give.
Text literal_clean_line(const Text& line) {
  Text w = text_trim_left(text_trim_right(line));
  int p = 0;
  while ((p = text_find(w, "|")) > 0) w = text_concat(text_left(w, p - 1), text_mid(w, p + 1));
  while ((p = text_find(w, " \"\" ")) > 0) {
    w = text_concat(text_concat(text_left(w, p - 1), " \"-\" "), text_mid(w, p + 4));
  }
  while ((p = text_find(w, "\"\"")) > 0) {
    w = text_concat(text_concat(text_left(w, p - 1), "\""), text_mid(w, p + 2));
  }
  return text_trim_left(text_trim_right(w));
}

int literal_split_fields(Text w, Text& record, TextArray& fields) {
  int count = 0;
  record.clear();
  for (;;) {
    const int b = text_find(w, " ");
    Text field;
    if (b == 0) {
      field = w;
    } else {
      const int q = text_find(w, "\"");
      const int s = text_find(w, "[");
      if (q > 0 && q < b) {
        const int e = text_find(w, "\" ", q + 1);
        if (e > 0) {
          field = text_mid(w, 2, e - 2);
          w = text_mid(w, e + 2);
        } else if (text_right(w, 1) == "\"") {
          field = text_mid(w, 2, static_cast<int>(w.size()) - 2);
          w.clear();
        } else {
          field = text_mid(w, 2);
          w.clear();
        }
      } else if (s > 0 && s < b) {
        const int r = text_find(w, "]");
        if (r > 0) {
          field = r == 1 ? Text() : text_mid(w, 2, r - 2);
          w = text_mid(w, r + 1);
        } else {
          field = w;
          w.clear();
        }
      } else {
        field = text_left(w, b - 1);
        w = text_mid(w, b + 1);
      }
    }
    w = text_trim_left(w);
    record = text_concat(text_concat(record, field), "|");
    ++count;
    if (count > 99) break;
    text_array_at(fields, count) = field;
    if (b == 0 || w.empty()) break;
  }
  return count;
}

// The cleaned form of `line` as a text of its own.
Text cleaned(std::string_view line) {
  Text work;
  return Text(clean_line(line, work));
}

struct Split {
  Text record;
  int count;
};

Split split(std::string_view work) {
  TextArray fields(kFieldListUpper);
  Split result{{}, 0};
  result.count = split_fields(work, result.record, fields);
  return result;
}

TEST(LineSplit, WorkedExampleGivesNineFieldsAndItsRecordLine) {
  const Text line =
      "192.0.2.1 - - [01/Jun/2006:08:15:42 +0200] \"GET /index.html HTTP/1.1\" 200 5120 \"-\" "
      "\"ExampleAgent/1.0 (compatible; Test 5.1)\"";
  const Text work = cleaned(line);
  EXPECT_EQ(work, line);
  TextArray fields(kFieldListUpper);
  Text record;
  EXPECT_EQ(split_fields(work, record, fields), 9);
  EXPECT_EQ(record,
            "192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET /index.html HTTP/1.1|200|5120|-|"
            "ExampleAgent/1.0 (compatible; Test 5.1)|");
  const char* want[] = {"192.0.2.1",
                        "-",
                        "-",
                        "01/Jun/2006:08:15:42 +0200",
                        "GET /index.html HTTP/1.1",
                        "200",
                        "5120",
                        "-",
                        "ExampleAgent/1.0 (compatible; Test 5.1)"};
  for (int slot = 1; slot <= 9; ++slot) {
    EXPECT_EQ(text_array_at(fields, slot), want[slot - 1]) << "slot " << slot;
  }
}

TEST(LineSplit, CleanupPasses) {
  struct Case {
    const char* line;
    const char* work;
  } cases[] = {
      {"", ""},
      {"    ", ""},
      {"  a b  ", "a b"},
      {"a|b", "ab"},
      {"\"x|y z\"", "\"xy z\""},
      {"| a |", "a"},               // dropped bars uncover blanks
      {"x \"||\" y", "x \"-\" y"},  // bars go before the empty fields are seen
      {"a \"\" b", "a \"-\" b"},
      {"a \"\" \"\" b", "a \"-\" \"-\" b"},  // two empty fields sharing a blank
      {"a \"\"", "a \""},                    // at the end no blank follows
      {"\"\" a", "\" a"},                    // at the start no blank precedes
      {"a \"\"\" b", "a \" b"},
      {"a \"\"\"\"\"\" b", "a \" b"},
      {"a\"\"b\"\"\"c", "a\"b\"c"},
      {"\ta\t", "\ta\t"},  // tabs are ordinary bytes
      {" \"\" ", "\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleaned(c.line), c.work) << "line [" << c.line << "]";
    EXPECT_EQ(literal_clean_line(c.line), c.work) << "transcription, line [" << c.line << "]";
  }
}

TEST(LineSplit, SplittingRulesAndTheirPrecedence) {
  struct Case {
    const char* work;
    const char* record;
    int count;
  } cases[] = {
      {"", "|", 1},
      {"a\tb c", "a\tb|c|", 2},  // a tab does not separate
      {"a   b", "a|b|", 2},
      {" a", "|a|", 2},            // a blank first gives an empty plain field
      {"a \"-\"", "a|\"-\"|", 2},  // a last token without blanks stays whole
      {"a \"-\" b", "a|-|b|", 3},
      {"a \"", "a|\"|", 2},                   // what is left of an empty quoted field at the end
      {"a \"b c", "a|b c|", 2},               // no closing quote: the rest of the line
      {"a \"b c\"", "a|b c|", 2},             // ... without its final quote
      {"a \"b\\\" c\" d", "a|b\\|\" d|", 3},  // a quote and blank inside ends the field
      {"\"xy z\"", "xy z|", 1},
      {"[no close here", "[no close here|", 1},
      {"[a b] c", "a b|c|", 2},
      {"ab]c[d e", "b|c[d e|", 2},      // "]" before "[": cut at that "]"
      {"][ x", "|[ x|", 2},             // "]" first: an empty field
      {"ab\"c d\" e", "b\"c d|e|", 2},  // quote further in: first byte lost
      {"[\"a b\" c", "\"a b|c|", 2},    // quote before blank wins over "["
      {"\"[a b] c", "[a b] c|", 1},
      {"x[a] b", "[a|b|", 2},  // bracket further in: first byte lost
  };
  for (const auto& c : cases) {
    const Split got = split(c.work);
    EXPECT_EQ(got.record, c.record) << "work [" << c.work << "]";
    EXPECT_EQ(got.count, c.count) << "work [" << c.work << "]";
    TextArray fields(kFieldListUpper);
    Text record;
    EXPECT_EQ(literal_split_fields(c.work, record, fields), c.count)
        << "transcription [" << c.work << "]";
    EXPECT_EQ(record, c.record) << "transcription [" << c.work << "]";
  }
}

TEST(LineSplit, HundredthFieldReachesOnlyTheRecordLine) {
  Text work;
  Text want_record;
  for (int i = 1; i <= 150; ++i) {
    const Text token = Text("t").append(std::to_string(i));
    if (i > 1) work += ' ';
    work += token;
    if (i <= 100) want_record += token + '|';
  }
  TextArray fields(kFieldListUpper);
  Text record;
  EXPECT_EQ(split_fields(work, record, fields), 100);
  EXPECT_EQ(record, want_record);
  EXPECT_EQ(text_array_at(fields, 99), "t99");
  EXPECT_EQ(text_array_at(fields, 0), "");
}

TEST(LineSplit, SlotsTheLineDoesNotReachKeepEarlierFields) {
  TextArray fields(kFieldListUpper);
  Text record;
  split_fields("a b c d e", record, fields);
  EXPECT_EQ(split_fields("x y", record, fields), 2);
  const char* want[] = {"x", "y", "c", "d", "e"};
  for (int slot = 1; slot <= 5; ++slot) {
    EXPECT_EQ(text_array_at(fields, slot), want[slot - 1]) << "slot " << slot;
  }
}

TEST(LineSplit, TextsBeyondTheMaximumLengthEndTheRun) {
  const auto empty_fields = [](int n, std::size_t length) {
    Text line = "x";
    for (int i = 0; i < n; ++i) line += " \"\"";
    line += " ";
    line += Text(length - line.size(), 'y');
    return line;
  };
  const auto tokens = [](std::size_t length) {
    return Text(length / 2, 'a') + ' ' + Text(length - length / 2 - 1, 'b');
  };
  struct Case {
    const char* name;
    std::function<void()> operation;
    ErrorNumber error;
  } cases[] = {
      {"one empty field grows a line to 32,767",
       [&] { EXPECT_EQ(cleaned(empty_fields(1, 32766)).size(), 32767u); }, kErrNone},
      {"two empty fields grow it past", [&] { cleaned(empty_fields(2, 32766)); }, ErrorNumber{5}},
      {"many empty fields", [&] { cleaned(empty_fields(10920, 32763)); }, ErrorNumber{5}},
      {"record line of 32,767", [&] { EXPECT_EQ(split(tokens(32766)).record.size(), 32767u); },
       kErrNone},
      {"record line of 32,768", [&] { split(tokens(32767)); }, ErrorNumber{5}},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.operation), c.error) << c.name;
}

// Lines for the comparison: random mixtures of the bytes that the rules look at, and the real
// lines of the sample log with such bytes written into them.
std::vector<Text> comparison_lines() {
  std::mt19937 random(20060601);
  const char alphabet[] = {' ', ' ', ' ', '"', '"', '[', ']', '|', 'a', 'b', '\t', '-'};
  std::vector<Text> lines;
  for (int i = 0; i < 60000; ++i) {
    // Mostly short lines; every fifth one around the 64-byte blocks of the byte search.
    const auto size = i % 100 == 0 ? random() % 1000
                      : i % 5 == 0 ? 50 + random() % 100
                                   : random() % 40;
    Text line(size, ' ');
    for (char& c : line) c = alphabet[random() % sizeof alphabet];
    lines.push_back(line);
  }
  std::ifstream sample(KETRA_DATA_DIR "/access-2015-05.log", std::ios::binary);
  for (Text line; std::getline(sample, line);) {
    lines.push_back(line);
    for (auto k = random() % 4; k > 0 && !line.empty(); --k) {
      line[random() % line.size()] = alphabet[random() % sizeof alphabet];
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(LineSplit, FastPassesGiveWhatTheRulesGive) {
  const std::vector<Text> lines = comparison_lines();
  ASSERT_GT(lines.size(), 60000u + 10000u) << "sample log not found";
  for (const ByteSearch search : ketra_test::kByteSearches) {
    const ByteSearchScope scope(search);
    const char* const name = ketra_test::byte_search_name(search);
    TextArray fast_fields(kFieldListUpper);
    TextArray rule_fields(kFieldListUpper);
    Text work_storage;
    Text fast_record;
    Text rule_record;
    for (const Text& line : lines) {
      const std::string_view work = clean_line(line, work_storage);
      const Text rule_work = literal_clean_line(line);
      ASSERT_EQ(work, rule_work) << name << " line [" << line << "]";
      const int fast_count = split_fields(work, fast_record, fast_fields);
      const int rule_count = literal_split_fields(rule_work, rule_record, rule_fields);
      ASSERT_EQ(fast_count, rule_count) << name << " line [" << line << "]";
      ASSERT_EQ(fast_record, rule_record) << name << " line [" << line << "]";
      for (int slot = 0; slot <= kFieldListUpper; ++slot) {
        ASSERT_EQ(text_array_at(fast_fields, slot), text_array_at(rule_fields, slot))
            << name << " slot " << slot << ", line [" << line << "]";
      }
    }
  }
}

}  // namespace
}  // namespace ketra
