// Text and number primitives.
#include "support/text/text.h"

#include "support/errors/error.h"

namespace ketra {

// The sign is tested before the cast, which would turn a negative n into a huge length; substr
// itself cuts a length that reaches past the end.
Text text_left(std::string_view t, int n, Here where) {
  if (n < 0) raise_error(kErrIllegalCall, where);
  return Text(t.substr(0, static_cast<std::size_t>(n)));
}

Text text_right(std::string_view t, int n, Here where) {
  if (n < 0) raise_error(kErrIllegalCall, where);
  // Without this test the subtraction below would wrap around for an n larger than the text.
  if (static_cast<std::size_t>(n) >= t.size()) return Text(t);
  return Text(t.substr(t.size() - static_cast<std::size_t>(n)));
}

Text text_mid(std::string_view t, int start, int count, Here where) {
  if (count < 0) raise_error(kErrIllegalCall, where);
  if (start < 1) raise_error(kErrIllegalCall, where);
  // A start further out would make substr throw.
  if (static_cast<std::size_t>(start) > t.size()) return Text();
  return Text(t.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

int text_find(std::string_view t, std::string_view pattern, int start, Here where) {
  if (start < 1) raise_error(kErrIllegalCall, where);
  if (t.empty()) return 0;
  const auto from = static_cast<std::size_t>(start) - 1;
  // Answered here because find would also accept an empty pattern just past the end: in "abc",
  // start 3 gives 3 but start 4 gives 0.
  if (pattern.empty()) return from < t.size() ? start : 0;
  if (from >= t.size()) return 0;
  // Offsets count from 0, positions from 1: "bc" in "abcabc" from start 3 is searched from offset
  // 2, found at 4 and returned as 5.
  const auto found = t.find(pattern, from);
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

Text text_trim_left(std::string_view t) {
  const auto first = t.find_first_not_of(' ');
  // A text of blanks alone has no first other byte, and substr would throw on npos.
  return first == std::string_view::npos ? Text() : Text(t.substr(first));
}

Text text_trim_right(std::string_view t) {
  const auto last = t.find_last_not_of(' ');
  return last == std::string_view::npos ? Text() : Text(t.substr(0, last + 1));
}

int text_compare(std::string_view a, std::string_view b) {
  // string_view compares through char_traits<char>, which compares as unsigned char.
  const int c = a.compare(b);
  // compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Text text_concat(std::string_view a, std::string_view b, Here where) {
  if (a.size() + b.size() > static_cast<std::size_t>(kMaxTextLength)) {
    raise_error(kErrIllegalCall, where);
  }
  Text result;
  result.reserve(a.size() + b.size());
  result.append(a).append(b);
  return result;
}

namespace {

// The digits of a count of more than 7 digits cut to 7, rounded on the 8th alone, with trailing
// zeros dropped; `exponent` grows by one when the rounding carries past the first digit.
void round_to_seven_digits(std::string& digits, int& exponent) {
  // Read before the cut removes it; this needs at least 8 digits, which number_text ensures.
  const bool round_up = digits[7] >= '5';
  digits.resize(7);
  std::size_t end = 7;
  if (round_up) {
    while (end > 0 && digits[end - 1] == '9') --end;  // the nines that the carry makes zeros
    if (end > 0) {
      // 12399995 becomes 124: the four nines are passed over, the 3 goes up, and the resize below
      // drops the rest.
      ++digits[end - 1];
    } else {
      // 99999995 ends as the digit 1 with exponent 8, so " 1E+08".
      digits[0] = '1';  // nothing but nines: the carry reaches one place further up
      end = 1;
      ++exponent;
    }
  }
  while (end > 1 && digits[end - 1] == '0') --end;
  digits.resize(end);
}

}  // namespace

Text number_text(std::int64_t count) {
  const bool negative = count < 0;
  // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in the signed
  // type.
  const auto magnitude =
      negative ? ~static_cast<std::uint64_t>(count) + 1 : static_cast<std::uint64_t>(count);
  Text text(1, negative ? '-' : ' ');
  std::string digits = std::to_string(magnitude);
  if (digits.size() <= 7) return text += digits;
  int exponent = static_cast<int>(digits.size()) - 1;  // two digits: 18 at most
  round_to_seven_digits(digits, exponent);
  text += digits[0];
  if (digits.size() > 1) text.append(1, '.').append(digits, 1);
  // The exponent always takes two places, so 12345678 gives " 1.234568E+07".
  const char exponent_digits[] = {'E', '+', static_cast<char>('0' + exponent / 10),
                                  static_cast<char>('0' + exponent % 10)};
  return text.append(exponent_digits, sizeof exponent_digits);
}

Text print_form(std::int64_t count) { return number_text(count) + ' '; }

Text& text_array_at(TextArray& array, int slot, Here where) {
  if (slot < 0 || slot > array.upper()) raise_error(kErrSubscript, where);
  return array.slots_[static_cast<std::size_t>(slot)];
}

}  // namespace ketra
