// Line cleanup and field splitting: one access-log line turned into its fields and record line.
#pragma once

#include <string_view>

#include "support/text/text.h"

namespace ketra {

// The field list: slots 0 to 99; slot n holds the n-th field of the latest line that had one.
inline constexpr int kFieldListUpper = 99;

// The cleaned form of `line`: blanks trimmed at both ends, every "|" dropped, each "" between
// blanks made "-" in quotes, every run of double quotes made one, blanks trimmed again. A view
// into `line` when trimming is all it needs, else into `work` (its storage reused); `line` must
// not lie in `work`. A result over 32,767 bytes: error 5.
std::string_view clean_line(std::string_view line, Text& work, Here where = Here::current());

// Cuts `work_line` into fields, builds `record_line` (each field followed by "|") and returns the
// field count, 1 to 100. Slots 1 to min(count, 99) of `field_list` receive the fields; the 100th
// field reaches only the record line. A record line over 32,767 bytes: error 5; a field list
// without slots 1 to 99: error 9.
int split_fields(std::string_view work_line, Text& record_line, TextArray& field_list,
                 Here where = Here::current());

// clean_line and split_fields without statement_check, for work done ahead on another thread,
// where no request may be acted on: their results are used on the program's thread, which checks
// for requests there. Safe on several threads at once, each with its own storage.
std::string_view clean_line_unchecked(std::string_view line, Text& work, Here where);
int split_fields_unchecked(std::string_view work_line, Text& record_line, TextArray& field_list,
                           Here where);
// split_fields_unchecked for work that reads one field of the list: only slot `slot` (1 to 99)
// receives its field, when the line has one; the other slots are left as they are.
int split_fields_unchecked_into_slot(std::string_view work_line, Text& record_line,
                                     TextArray& field_list, int slot, Here where);

}  // namespace ketra
