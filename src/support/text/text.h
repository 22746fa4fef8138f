// Text and number primitives: byte strings of at most 32,767 bytes, positions from 1, the text
// form of counters, and bounds-checked text arrays.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace ketra {

using Text = std::string;
using Here = std::source_location;

inline constexpr int kMaxTextLength = 32767;
// The end of a line in the program's own files: CR LF.
inline constexpr std::string_view kLineEnd = "\r\n";

// Failures below raise error 5 unless said otherwise; `where` is the caller's place.

// The first n bytes of t (all of t when n reaches past its end). n < 0: error 5.
Text text_left(std::string_view t, int n, Here where = Here::current());
// The last n bytes of t (all of t when n reaches past its end). n < 0: error 5.
Text text_right(std::string_view t, int n, Here where = Here::current());
// At most count bytes of t from position start on; empty when start is beyond the end.
// count < 0 (tested first) or start < 1: error 5.
Text text_mid(std::string_view t, int start, int count = kMaxTextLength,
              Here where = Here::current());
// Position of the first occurrence of pattern at or after start, 0 when none; an empty pattern
// is found at start while start is within t; nothing is found in an empty t. start < 1: error 5.
int text_find(std::string_view t, std::string_view pattern, int start = 1,
              Here where = Here::current());
// t without its leading blanks (byte 32 only).
Text text_trim_left(std::string_view t);
// t without its trailing blanks (byte 32 only).
Text text_trim_right(std::string_view t);
// Negative, zero or positive as a < b, a == b, a > b: unsigned bytes, then the shorter first.
int text_compare(std::string_view a, std::string_view b);
// a followed by b. A result longer than 32,767 bytes: error 5.
Text text_concat(std::string_view a, std::string_view b, Here where = Here::current());

// The text form of a counter: the sign place ("-" or a blank) and its digits when there are at
// most 7; a longer count as its first digit, a point and its other significant digits (7 in
// all, rounded on the 8th alone) and the exponent: 10,000,000 gives " 1E+07".
Text number_text(std::int64_t count);
// The print form: number_text followed by one blank.
Text print_form(std::int64_t count);

// A row of text slots numbered 0 to an upper bound, checked on every access.
class TextArray {
 public:
  // The slots 0 to upper (at least 0), all empty.
  explicit TextArray(int upper) : slots_(static_cast<std::size_t>(upper) + 1) {}

  // The highest slot number.
  int upper() const { return static_cast<int>(slots_.size()) - 1; }

 private:
  friend Text& text_array_at(TextArray&, int, Here);
  std::vector<Text> slots_;
};

// The slot, to read or to store into. A slot outside 0 to upper: error 9.
Text& text_array_at(TextArray& array, int slot, Here where = Here::current());

}  // namespace ketra
