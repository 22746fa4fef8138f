// Text and number primitives: byte strings of at most 32,767 bytes, positions from 1, whole
// numbers of 16 bits, the text form of numbers, and bounds-checked text arrays.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace ketra {

using Text = std::string;
using Whole = std::int16_t;
using Here = std::source_location;

inline constexpr int kMaxTextLength = 32767;

// Failures below raise error 5 unless said otherwise; `where` is the caller's place.

// Number of bytes of t.
int text_length(std::string_view t);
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
// Exchanges the texts of two places.
void text_swap(Text& a, Text& b);
// The one-byte text of code. code outside 0 to 255: error 5.
Text char_text(int code, Here where = Here::current());

// a + b and a - b of whole numbers; a result outside -32,768 to 32,767: error 6.
Whole whole_add(Whole a, Whole b, Here where = Here::current());
Whole whole_sub(Whole a, Whole b, Here where = Here::current());

// The sign place ("-" or a blank) followed by the digits of a whole number.
Text number_text(Whole x);
// The text form of a single-precision number: at most 7 significant digits (rounded on the 8th
// alone), plain form or exponent form. Infinities and NaN give " INF", "-INF" and " NAN".
Text number_text(float x);
// An exact counter in the text form of a number: its exact digits, rounded to 7 significant ones
// as for a single-precision number (10,000,000 gives " 1E+07").
Text number_text(std::int64_t count);
// The print form: number_text followed by one blank.
Text print_form(Whole x);
Text print_form(float x);
Text print_form(std::int64_t count);
// x rounded to the nearest whole value, halves to the even one.
Whole number_round(float x);

// A row of text slots numbered 0 to an upper bound, checked on every access.
class TextArray {
 public:
  // An unsized array: every access raises error 9 until text_array_size gives it slots.
  TextArray() = default;
  // An array that exists with the slots 0 to upper from the start.
  explicit TextArray(int upper) : slots_(static_cast<std::size_t>(upper) + 1), sized_(true) {}

  bool sized() const { return sized_; }
  int upper() const { return static_cast<int>(slots_.size()) - 1; }

 private:
  friend void text_array_size(TextArray&, int, Here);
  friend Text& text_array_at(TextArray&, int, Here);
  std::vector<Text> slots_;
  bool sized_ = false;
};

// Gives an unsized array the slots 0 to upper, all empty. Already sized: error 10; upper < 0:
// error 9; no storage for the slots: error 7.
void text_array_size(TextArray& array, int upper, Here where = Here::current());
// The slot, to read or to store into. Unsized array or slot outside 0 to upper: error 9.
Text& text_array_at(TextArray& array, int slot, Here where = Here::current());

}  // namespace ketra
