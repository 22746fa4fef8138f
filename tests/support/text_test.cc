// Text and number primitives: edge behaviour and error numbers.
#include "support/text.h"
#include "failure_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "support/error.h"

namespace ketra {
namespace {

using ketra_test::error_of;


// Both ends are tried for each cut: a length of 0, one longer than the text, and a start beyond
// it. None of these is an error; the result is what remains, possibly empty.
TEST(TextOperations, CutFindTrimAtTheEdges) {
  struct Case {
    const char* name;
    // Filled in as the table is initialised, before the loop starts, so these rows suit calls that
    // must succeed; calls expected to raise need the deferred form used further down.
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
      {"char 34", char_text(34), "\""},
      {"char 0", char_text(0), Text(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Matches may overlap: in "aaa" the pattern "aa" is found at 1 and again from 2, but from 3 one
// byte is left and the result is 0. An empty text gives 0 even for an empty pattern.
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

// Bytes decide first, and length counts when one text is the beginning of the other, so "ab" comes
// before "abc". For unequal texts the test relies on the sign of the result, not its size.
TEST(TextOperations, CompareIsUnsignedBytesThenLength) {
  EXPECT_EQ(text_compare("abc", "abc"), 0);
  EXPECT_LT(text_compare("ab", "abc"), 0);
  EXPECT_GT(text_compare("abd", "abc"), 0);
  EXPECT_LT(text_compare("Z", "a"), 0);
  EXPECT_LT(text_compare("", "a"), 0);
  EXPECT_GT(text_compare("\x84", "z"), 0);
}

TEST(TextOperations, ConcatUpToTheMaximumLength) {
  // 32000 + 767 gives exactly the longest permitted text, 32767 bytes; the next line goes one
  // beyond.
  EXPECT_EQ(text_concat(Text(32000, 'a'), Text(767, 'b')).size(), 32767u);
  EXPECT_EQ(error_of([] { text_concat(Text(32000, 'a'), Text(768, 'b')); }), kErrIllegalCall);
  EXPECT_EQ(text_concat("", ""), "");
}

TEST(TextOperations, SwapExchangesPlaces) {
  Text a = "one", b = "two";
  text_swap(a, b);
  EXPECT_EQ(a, "two");
  EXPECT_EQ(b, "one");
}

// An expected error of 0 means that nothing was raised. The last two rows land exactly on the
// limits: -1 - (-32768) is 32767 and -32767 + -1 is -32768, while one step further is an overflow.
TEST(TextOperations, ArgumentsOutOfRangeRaiseTheirErrors) {
  struct Case {
    const char* name;
    // The call is deferred until error_of makes it; run while the table was built, its error would
    // escape the test.
    std::function<void()> operation;
    int error;
  } cases[] = {
      {"mid start 0", [] { text_mid("abc", 0); }, kErrIllegalCall},
      {"mid count -1", [] { text_mid("abc", 2, -1); }, kErrIllegalCall},
      {"mid count before start", [] { text_mid("abc", 0, -1); }, kErrIllegalCall},
      {"left -1", [] { text_left("abc", -1); }, kErrIllegalCall},
      {"right -1", [] { text_right("abc", -1); }, kErrIllegalCall},
      {"find start 0", [] { text_find("abc", "a", 0); }, kErrIllegalCall},
      {"find start 0 empty", [] { text_find("", "", 0); }, kErrIllegalCall},
      {"char 256", [] { char_text(256); }, kErrIllegalCall},
      {"char -1", [] { char_text(-1); }, kErrIllegalCall},
      {"add overflow", [] { whole_add(32767, 1); }, kErrOverflow},
      {"add underflow", [] { whole_add(-32768, -1); }, kErrOverflow},
      {"sub overflow", [] { whole_sub(-32768, 1); }, kErrOverflow},
      {"sub to max", [] { whole_sub(-1, -32768); }, 0},
      {"add to min", [] { whole_add(-32767, -1); }, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.operation), c.error) << c.name;
}

// The explicit Whole picks the overload under test, as number_text also takes floats and 64-bit
// counters.
TEST(NumberText, WholeNumbers) {
  EXPECT_EQ(number_text(Whole{0}), " 0");
  EXPECT_EQ(number_text(Whole{5}), " 5");
  EXPECT_EQ(number_text(Whole{12}), " 12");
  EXPECT_EQ(number_text(Whole{-5}), "-5");
  EXPECT_EQ(number_text(Whole{-32768}), "-32768");
  // Taking the text from position 2 drops the sign place, leaving the bare digits.
  EXPECT_EQ(text_mid(number_text(Whole{12}), 2), "12");
  EXPECT_EQ(print_form(Whole{3}), " 3 ");
}

// Values are rounded to seven significant digits, so 1234.5678 becomes 1234.568 and the binary
// error in 0.1 disappears. A zero before the point is left out. Small values stay plain while
// seven decimals suffice: 0.0000001 does, but 0.00000015 would need eight and takes the exponent
// form.
TEST(NumberText, SinglePrecisionTable) {
  struct Case {
    float x;
    const char* want;
  } cases[] = {
      {0.0f, " 0"},
      {5.0f, " 5"},
      {-5.0f, "-5"},
      {12.5f, " 12.5"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {0.05f, " .05"},
      {100.0f, " 100"},
      {1234.5678f, " 1234.568"},
      {1234567.0f, " 1234567"},
      {1234568.5f, " 1234569"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {0.1f, " .1"},
      {2.0f / 3.0f, " .6666667"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {0.00000001f, " 1E-08"},
      {-12345678.0f, "-1.234568E+07"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.x), c.want) << c.x;
}

// Infinity and NaN keep the sign place too, so positive infinity starts with a blank.
TEST(NumberText, NumbersWithoutDigits) {
  EXPECT_EQ(number_text(std::numeric_limits<float>::infinity()), " INF");
  EXPECT_EQ(number_text(-std::numeric_limits<float>::infinity()), "-INF");
  EXPECT_EQ(number_text(std::numeric_limits<float>::quiet_NaN()), " NAN");
}

TEST(NumberText, CounterAtTheSinglePrecisionLimit) {
  float counter = 16777216.0f;
  // From 16777216 on, neighbouring floats are 2 apart. The sum 16777217 lies halfway and rounds to
  // the even neighbour, which is the old value, so the counter stands still.
  counter += 1.0f;
  EXPECT_EQ(counter, 16777216.0f);
  EXPECT_EQ(number_text(counter), " 1.677722E+07");
  EXPECT_EQ(print_form(10000000.0f), " 1E+07 ");
}

// The 64-bit counters follow the same seven-digit form as the floats, though 16777217 is held
// exactly here: its digits 1677721 and 7 round up to 1.677722E+07.
TEST(NumberText, ExactCountersUseTheNumberForm) {
  EXPECT_EQ(number_text(std::int64_t{0}), " 0");
  EXPECT_EQ(number_text(std::int64_t{3}), " 3");
  EXPECT_EQ(number_text(std::int64_t{9999999}), " 9999999");
  EXPECT_EQ(number_text(std::int64_t{10000000}), " 1E+07");
  EXPECT_EQ(number_text(std::int64_t{16777217}), " 1.677722E+07");
  EXPECT_EQ(number_text(std::int64_t{99999995}), " 1E+08");  // the carry runs through all digits
  EXPECT_EQ(number_text(std::int64_t{12345675}), " 1.234568E+07");
  EXPECT_EQ(number_text(std::int64_t{12345674}), " 1.234567E+07");
  EXPECT_EQ(print_form(std::int64_t{1234}), " 1234 ");
}

// A tie goes to the even neighbour, so 1.5 and 2.5 both give 2, and -2.5 gives -2. Rounding halves
// away from zero would fail on 0.5 and 2.5.
TEST(NumberRound, HalvesGoToEven) {
  struct Case {
    float x;
    Whole want;
  } cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {7.0f, 7}, {2.4f, 2}};
  for (const auto& c : cases) EXPECT_EQ(number_round(c.x), c.want) << c.x;
}

TEST(TextArray, SizingAndBounds) {
  // Without a size there is no slot at all, so even index 0 raises the subscript error.
  TextArray unsized;
  EXPECT_EQ(error_of([&] { text_array_at(unsized, 0); }), kErrSubscript);
  EXPECT_EQ(error_of([&] { text_array_size(unsized, -1); }), kErrSubscript);

  TextArray one;
  text_array_size(one, 0);
  EXPECT_EQ(text_array_at(one, 0), "");
  EXPECT_EQ(error_of([&] { text_array_at(one, 1); }), kErrSubscript);
  EXPECT_EQ(error_of([&] { text_array_at(one, -1); }), kErrSubscript);
  // An array can be sized once; a second attempt raises whatever bound it asks for.
  EXPECT_EQ(error_of([&] { text_array_size(one, 3); }), kErrDuplicateDefinition);

  // A bound given to the constructor counts as the sizing, which is why the later text_array_size
  // call is refused.
  TextArray fixed(12);
  text_array_at(fixed, 12) = "Dec";
  EXPECT_EQ(text_array_at(fixed, 12), "Dec");
  EXPECT_EQ(text_array_at(fixed, 0), "");
  EXPECT_EQ(error_of([&] { text_array_at(fixed, 13); }), kErrSubscript);
  EXPECT_EQ(error_of([&] { text_array_size(fixed, 3); }), kErrDuplicateDefinition);
}

TEST(TextArray, StorageThatCannotBeHadIsError7) {
#if defined(__SANITIZE_ADDRESS__)
  // The skip returns from the test at once, so the huge request below is not made in such a build.
  GTEST_SKIP() << "AddressSanitizer aborts where operator new would throw";
#endif
  TextArray huge;
  // The bound still fits in an int, so it is the storage that fails, and the failure must arrive
  // as the program's own error number.
  EXPECT_EQ(error_of([&] { text_array_size(huge, 2'000'000'000); }), kErrOutOfMemory);
}

}  // namespace
}  // namespace ketra
