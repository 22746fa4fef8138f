// Text and number primitives: edge behaviour and error numbers.
#include "failure_util.h"
#include "support/text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "support/errors/error.h"

namespace ketra {
namespace {

using ketra_test::error_of;

// Positions count from 1, so `text_mid("abcdef", 3, 2)` gives the third and fourth bytes, "cd". A
// start past the end or a count larger than what is left gives a shorter or empty text, not an
// error. Trimming takes blanks only: the tab in "\ta " stops it at once.
TEST(TextOperations, CutFindTrimAtTheEdges) {
  struct Case {
    const char* name;
    Text got;
    Text want;
  } cases[] = {
      {"mid 3 2", text_mid("abcdef", 3, 2), "cd"},
      {"mid 3", text_mid("abcdef", 3), "cdef"},
      {"mid past end", text_mid("abc", 4), ""},
      {"mid 99 1", text_mid("abc", 99, 1), ""},
      {"mid count 0", text_mid("abc", 2, 0), ""},
      {"mid count max", text_mid("abc", 1, 32767), "abc"},
      {"left 0", text_left("abc", 0), ""},
      {"left 5", text_left("abc", 5), "abc"},
      {"right 1", text_right("abc", 1), "c"},
      {"right 5", text_right("abc", 5), "abc"},
      {"trim left", text_trim_left("  a b  "), "a b  "},
      {"trim right", text_trim_right("  a b  "), "  a b"},
      {"trim keeps tab", text_trim_left("\ta "), "\ta "},
      {"trim blanks only", text_trim_left("   "), ""},
      {"trim right blanks only", text_trim_right("   "), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The result is a position counted from 1 in the whole text, not from `start`; 0 means not found.
// An empty pattern is found at `start` itself as long as that lies inside the text: 3 in "abc"
// gives 3, while 4, or 1 in an empty text, gives 0.
TEST(TextOperations, FindPositions) {
  struct Case {
    const char* t;
    const char* pattern;
    int start;
    int want;
  } cases[] = {
      {"abcabc", "c", 1, 3}, {"abcabc", "c", 4, 6}, {"abcabc", "c", 7, 0},
      {"abc", "", 1, 1},     {"abc", "", 3, 3},     {"abc", "", 4, 0},
      {"", "", 1, 0},        {"ab", "abc", 1, 0},   {"aaa", "aa", 1, 1},
      {"aaa", "aa", 2, 2},   {"aaa", "aa", 3, 0},   {"", "a", 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_find(c.t, c.pattern, c.start), c.want)
        << c.t << " / " << c.pattern << " from " << c.start;
  }
}

TEST(TextOperations, CompareIsUnsignedBytesThenLength) {
  EXPECT_EQ(text_compare("abc", "abc"), 0);
  EXPECT_LT(text_compare("ab", "abc"), 0);
  EXPECT_GT(text_compare("abd", "abc"), 0);
  EXPECT_LT(text_compare("Z", "a"), 0);
  EXPECT_LT(text_compare("", "a"), 0);
  // 0x84 is negative where `char` is signed, so a compare of plain `char` values would put it
  // before "z" and fail here.
  EXPECT_GT(text_compare("\x84", "z"), 0);
}

TEST(TextOperations, ConcatUpToTheMaximumLength) {
  // 32000 + 767 is exactly 32767, the longest text allowed; the next line adds one byte more and
  // must raise the error instead of cutting the result.
  EXPECT_EQ(text_concat(Text(32000, 'a'), Text(767, 'b')).size(), 32767u);
  EXPECT_EQ(error_of([] { text_concat(Text(32000, 'a'), Text(768, 'b')); }), kErrIllegalCall);
  EXPECT_EQ(text_concat("", ""), "");
}

// A bad argument raises the error even where the text would make the result empty anyway: a find
// from 0 in "" fails, though a find from 1 there just returns 0.
TEST(TextOperations, ArgumentsOutOfRangeRaiseTheirErrors) {
  struct Case {
    const char* name;
    std::function<void()> operation;
    ErrorNumber error;
  } cases[] = {
      {"mid start 0", [] { text_mid("abc", 0); }, kErrIllegalCall},
      {"mid count -1", [] { text_mid("abc", 2, -1); }, kErrIllegalCall},
      {"mid count before start", [] { text_mid("abc", 0, -1); }, kErrIllegalCall},
      {"left -1", [] { text_left("abc", -1); }, kErrIllegalCall},
      {"right -1", [] { text_right("abc", -1); }, kErrIllegalCall},
      {"find start 0", [] { text_find("abc", "a", 0); }, kErrIllegalCall},
      {"find start 0 empty", [] { text_find("", "", 0); }, kErrIllegalCall},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.operation), c.error) << c.name;
}

// A count that is not negative has a blank where the minus sign would stand. Seven digits is the
// longest form written out in full.
TEST(NumberText, CountersUpToSevenDigitsAsTheyAre) {
  struct Case {
    std::int64_t count;
    const char* want;
  } cases[] = {
      {0, " 0"},
      {5, " 5"},
      {-5, "-5"},
      {12, " 12"},
      {100, " 100"},
      {-32768, "-32768"},
      {1234567, " 1234567"},
      {9999999, " 9999999"},
      {-9999999, "-9999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.count), c.want) << c.count;
}

// From eight digits on, the count is rounded to seven significant digits and zeros at the end of
// the fraction are dropped. 123456749 keeps 1234567 because its 8th digit is 4; rounding to eight
// digits first would make that a 5 and wrongly round up.
TEST(NumberText, LongerCountersInTheExponentForm) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // The smallest value has no positive counterpart in 64 bits, so code that simply negates a
  // negative count would overflow on it.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t count;
    const char* want;
  } cases[] = {
      {10000000, " 1E+07"},
      {12345678, " 1.234568E+07"},
      {-12345678, "-1.234568E+07"},
      {16777216, " 1.677722E+07"},
      {16777217, " 1.677722E+07"},
      {12345675, " 1.234568E+07"},   // an 8th digit of 5 rounds up
      {12345674, " 1.234567E+07"},   // ... of 4 down
      {123456749, " 1.234567E+08"},  // the 8th digit alone decides, not the 9th
      {99999994, " 9.999999E+07"},
      {99999995, " 1E+08"},  // the carry runs through all digits into the exponent
      {120000000, " 1.2E+08"},
      {kMax, " 9.223372E+18"},
      {kMin, "-9.223372E+18"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.count), c.want) << c.count;
}

TEST(NumberText, PrintFormEndsInABlank) {
  EXPECT_EQ(print_form(std::int64_t{1234}), " 1234 ");
  EXPECT_EQ(print_form(std::int64_t{-3}), "-3 ");
  EXPECT_EQ(print_form(std::int64_t{10000000}), " 1E+07 ");
}

// The constructor takes the highest index, not the number of slots: `TextArray(0)` has one slot
// and `TextArray(12)` has thirteen, all starting empty.
TEST(TextArray, SlotsZeroToTheUpperBoundAndNoOthers) {
  TextArray one(0);
  EXPECT_EQ(text_array_at(one, 0), "");
  EXPECT_EQ(error_of([&] { text_array_at(one, 1); }), kErrSubscript);
  EXPECT_EQ(error_of([&] { text_array_at(one, -1); }), kErrSubscript);

  TextArray months(12);
  // The element comes back as a reference, so the assignment changes the array itself, as the next
  // line confirms.
  text_array_at(months, 12) = "Dec";
  EXPECT_EQ(text_array_at(months, 12), "Dec");
  EXPECT_EQ(text_array_at(months, 0), "");
  EXPECT_EQ(error_of([&] { text_array_at(months, 13); }), kErrSubscript);
}

}  // namespace
}  // namespace ketra
