// The names of the day files.
#include "support/files/day_file_names.h"

namespace ketra {
namespace {

// Control bytes, the separators and drive colon, and what else names refuse: such a byte of a
// day key must not reach a file name.
bool is_reserved_in_file_names(unsigned char c) {
  constexpr std::string_view kReserved = "\"*+,/:;<=>?[\\]|";
  return c < 32 || kReserved.find(static_cast<char>(c)) != std::string_view::npos;
}

// A first byte that would hide the file ("."), make a shell command read its name as an option
// ("-"), or be easily missed (a blank).
bool is_reserved_as_first_byte(char c) { return c == '-' || c == '.' || c == ' '; }

}  // namespace

Text day_file_name(std::string_view day_key) {
  Text name(day_key);
  for (char& c : name) {
    if (is_reserved_in_file_names(static_cast<unsigned char>(c))) c = '_';
  }
  if (!name.empty() && is_reserved_as_first_byte(name.front())) name.front() = '_';
  name += kDayFileSuffix;
  return name;
}

bool is_day_file_name(std::string_view name) {
  if (!name.ends_with(kDayFileSuffix)) return false;
  name.remove_suffix(kDayFileSuffix.size());
  if (name.empty() || is_reserved_as_first_byte(name.front())) return false;
  for (const char c : name) {
    if (is_reserved_in_file_names(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace ketra
