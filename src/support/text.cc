// Text and number primitives.
#include "support/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "support/error.h"

namespace ketra {

int text_length(std::string_view t) { return static_cast<int>(t.size()); }

Text text_left(std::string_view t, int n, Here where) {
  // Tested before the cast: -1 would turn into a huge size_t and return the whole text.
  if (n < 0) raise_error(kErrIllegalCall, where);
  return Text(t.substr(0, static_cast<std::size_t>(n)));
}

Text text_right(std::string_view t, int n, Here where) {
  if (n < 0) raise_error(kErrIllegalCall, where);
  // Returning here keeps the subtraction below from wrapping around zero. With "ABCDE" and n = 2
  // the copy starts at index 3 and gives "DE".
  if (static_cast<std::size_t>(n) >= t.size()) return Text(t);
  return Text(t.substr(t.size() - static_cast<std::size_t>(n)));
}

Text text_mid(std::string_view t, int start, int count, Here where) {
  if (count < 0) raise_error(kErrIllegalCall, where);
  if (start < 1) raise_error(kErrIllegalCall, where);
  // Without this test a start far beyond the end would make substr throw std::out_of_range. A
  // start equal to the size still yields the last byte.
  if (static_cast<std::size_t>(start) > t.size()) return Text();
  return Text(t.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

int text_find(std::string_view t, std::string_view pattern, int start, Here where) {
  if (start < 1) raise_error(kErrIllegalCall, where);
  // The order of these tests settles the empty cases: an empty t gives 0 even for an empty
  // pattern, and an empty pattern is found only while start lies on a byte of t.
  if (t.empty()) return 0;
  const auto from = static_cast<std::size_t>(start) - 1;
  if (pattern.empty()) return from < t.size() ? start : 0;
  if (from >= t.size()) return 0;
  // The search uses indexes from 0 and the result counts from 1: "BC" in "ABCABC" from start 3 is
  // looked for from index 2, found at index 4 and reported as 5.
  const auto found = t.find(pattern, from);
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

Text text_trim_left(std::string_view t) {
  const auto first = t.find_first_not_of(' ');
  return first == std::string_view::npos ? Text() : Text(t.substr(first));
}

Text text_trim_right(std::string_view t) {
  const auto last = t.find_last_not_of(' ');
  return last == std::string_view::npos ? Text() : Text(t.substr(0, last + 1));
}

int text_compare(std::string_view a, std::string_view b) {
  // string_view compares through char_traits<char>, which compares as unsigned char.
  const int c = a.compare(b);
  // compare promises only a sign, so the result is reduced to exactly -1, 0 or 1.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Text text_concat(std::string_view a, std::string_view b, Here where) {
  // Checked before any storage is requested; a result of exactly 32,767 bytes still passes.
  if (a.size() + b.size() > static_cast<std::size_t>(kMaxTextLength)) {
    raise_error(kErrIllegalCall, where);
  }
  Text result;
  result.reserve(a.size() + b.size());
  result.append(a).append(b);
  return result;
}

void text_swap(Text& a, Text& b) { a.swap(b); }

Text char_text(int code, Here where) {
  if (code < 0 || code > 255) raise_error(kErrIllegalCall, where);
  return Text(1, static_cast<char>(code));
}

Whole whole_add(Whole a, Whole b, Here where) {
  // Both operands are promoted to int, so the sum is exact when tested: 32767 + 1 is seen as 32768
  // and raises the error instead of wrapping.
  const int sum = a + b;
  if (sum < -32768 || sum > 32767) raise_error(kErrOverflow, where);
  return static_cast<Whole>(sum);
}

Whole whole_sub(Whole a, Whole b, Here where) {
  const int difference = a - b;
  if (difference < -32768 || difference > 32767) raise_error(kErrOverflow, where);
  return static_cast<Whole>(difference);
}

namespace {

// The text form of a number given as its significant digits (no leading zero) and the power of
// ten by which they are multiplied.
Text number_form(bool negative, std::string digits, int power) {
  if (digits.size() > 7) {
    const bool round_up = digits[7] >= '5';  // the 8th digit alone decides
    // Each digit dropped raises the power by one to keep the magnitude: "12345678" with power 0
    // becomes "1234567" with power 1, then rounds up to "1234568".
    power += static_cast<int>(digits.size()) - 7;
    digits.resize(7);
    if (round_up) {
      int i = 6;
      // The carry runs left through the nines, turning them into zeros, until a digit can take it.
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
        digits[static_cast<std::size_t>(i)] = '0';
        --i;
      }
      if (i >= 0) {
        ++digits[static_cast<std::size_t>(i)];
      } else {
        // All seven digits were nines. "99999995" has become "0000000" with power 1; the leading 1
        // replaces one zero and the power rises to 2, giving 1000000 * 10^2.
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++power;
      }
    }
  }
  // Trailing zeros move into the power, so the choice of form below sees only significant digits.
  // One digit is kept so that zero still has its "0".
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++power;
  }
  if (digits == "0") power = 0;

  const int n = static_cast<int>(digits.size());
  // p is the place of the decimal point counted from the first digit: "125" with power -1 has n =
  // 3 and p = 2, hence "12.5".
  const int p = power + n;
  Text text(1, negative ? '-' : ' ');
  // Plain form needs at most 7 places after the point and at most 7 before it.
  if (power >= -7 && p <= 7) {
    if (p >= n) {
      text += digits;
      text.append(static_cast<std::size_t>(p - n), '0');
    } else if (p > 0) {
      text.append(digits, 0, static_cast<std::size_t>(p));
      text += '.';
      text.append(digits, static_cast<std::size_t>(p));
    } else {
      // No zero is written before the point: "125" with power -4 has p = -1 and gives ".0125".
      text += '.';
      text.append(static_cast<std::size_t>(-p), '0');
      text += digits;
    }
    return text;
  }
  text += digits[0];
  if (n > 1) {
    text += '.';
    text.append(digits, 1);
  }
  // One digit stands before the point, so the exponent is p - 1: "125" with power -8 has p = -5
  // and gives "1.25E-06".
  const int exponent = p - 1;
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent >= 0 ? '+' : '-', std::abs(exponent));
  text += buffer;
  return text;
}

}  // namespace

Text number_text(Whole x) {
  // Widened to int first, so that the absolute value of -32768 can be represented.
  const int value = x;
  Text text(1, value < 0 ? '-' : ' ');
  text += std::to_string(std::abs(value));
  return text;
}

Text number_text(float x) {
  // Negative zero compares equal too, so it is shown without a minus sign.
  if (x == 0.0f) return number_form(false, "0", 0);
  // No caller makes these; they get a text of their own rather than digits.
  if (std::isnan(x)) return " NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : " INF";
  // glibc prints the exact decimal expansion of a double; a float widens to a double exactly and
  // has fewer than 160 significant decimal digits.
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, "%.160e", std::fabs(static_cast<double>(x)));
  std::string digits;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  const int exponent = std::atoi(p + 1);
  // The digits are read as one integer, so the power is lowered by the number of digits after the
  // point. 0.5 prints as 5.000...e-01 with 161 digits: the power is -1 - 160 = -161, and
  // number_form reduces this to "5" with power -1, shown as ".5".
  const int power = exponent - (static_cast<int>(digits.size()) - 1);
  return number_form(std::signbit(x), std::move(digits), power);
}

Text number_text(std::int64_t count) {
  const bool negative = count < 0;
  // Negated in unsigned arithmetic, because the most negative count has no positive counterpart in
  // int64_t.
  const auto magnitude =
      negative ? ~static_cast<std::uint64_t>(count) + 1 : static_cast<std::uint64_t>(count);
  return number_form(negative, std::to_string(magnitude), 0);
}

Text print_form(Whole x) { return number_text(x) + ' '; }
Text print_form(float x) { return number_text(x) + ' '; }
Text print_form(std::int64_t count) { return number_text(count) + ' '; }

Whole number_round(float x) {
  const float rounded = std::nearbyint(x);  // the default rounding mode sends halves to even
  // Written as a negated comparison so that NaN, which fails every comparison, ends here as well.
  // Values out of range are clamped, not raised as errors.
  if (!(rounded >= -32768.0f)) return -32768;
  if (rounded > 32767.0f) return 32767;
  return static_cast<Whole>(rounded);
}

void text_array_size(TextArray& array, int upper, Here where) {
  if (array.sized_) raise_error(kErrDuplicateDefinition, where);
  if (upper < 0) raise_error(kErrSubscript, where);
  try {
    array.slots_.assign(static_cast<std::size_t>(upper) + 1, Text());
  } catch (const std::bad_alloc&) {
    raise_error(kErrOutOfMemory, where);
  }
  // Set only after the slots exist: when storage runs out the array stays unsized, and sizing it
  // can be tried again.
  array.sized_ = true;
}

Text& text_array_at(TextArray& array, int slot, Here where) {
  if (!array.sized_ || slot < 0 || slot > array.upper()) raise_error(kErrSubscript, where);
  // A sized array is never resized by text_array_size, so sizing calls do not invalidate this
  // reference.
  return array.slots_[static_cast<std::size_t>(slot)];
}

}  // namespace ketra
