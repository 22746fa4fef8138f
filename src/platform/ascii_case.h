// Letter case of the ASCII letters a to z, the only ones that names and commands fold; every
// other byte stays as it is.
#pragma once

#include <string_view>

namespace ketra {

// Whether c is one of the letters a to z or A to Z.
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The upper-case form of c when it is a letter a to z; c otherwise.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The lower-case form of c when it is a letter A to Z; c otherwise.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b are the same bytes once the letters a to z are folded.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

}  // namespace ketra
