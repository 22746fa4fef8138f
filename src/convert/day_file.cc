// Timestamp keys and day files.
#include "convert/day_file.h"

#include <charconv>
#include <cstring>

#include "support/files/channel.h"
#include "support/runtime/statement_check.h"

namespace ketra {
namespace {

// At most `count` bytes of t from the 1-based position `start`; empty when start is beyond the
// end, what there is when the count reaches beyond it.
std::string_view mid(std::string_view t, std::size_t start,
                     std::size_t count = std::string_view::npos) {
  if (start > t.size()) return {};
  return t.substr(start - 1, count);
}

// text_find of the abbreviation in the month string; a whole one is compared in place, without
// a library search for each line.
int find_abbreviation(std::string_view month_string, std::string_view abbreviation) {
  if (abbreviation.size() != 3) return text_find(month_string, abbreviation);
  const char a = abbreviation[0];
  const char b = abbreviation[1];
  const char c = abbreviation[2];
  for (std::size_t i = 0; i + 3 <= month_string.size(); ++i) {
    if (month_string[i] == a && month_string[i + 1] == b && month_string[i + 2] == c) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

// The month digits: the position of the abbreviation in the month string gives the month
// (positions 1-3 January, 4-6 February, ...), so a text that spans the border of two
// abbreviations gives the month it begins in, and an absent one gives 0. Written at `to`.
void write_month_digits(std::string_view abbreviation, std::string_view month_string, char* to) {
  const int position = find_abbreviation(month_string, abbreviation);
  const int month = (position + 2) / 3;
  char digits[16] = {'0', '0'};
  const auto end = std::to_chars(digits + 2, digits + sizeof digits, month).ptr;
  to[0] = end[-2];
  to[1] = end[-1];
}

void append_month_digits(std::string_view abbreviation, std::string_view month_string, Text& key) {
  char digits[2];
  write_month_digits(abbreviation, month_string, digits);
  key.append(digits, 2);
}

// The month digits of the last whole abbreviation asked for: the lines of a log nearly all
// name the same month, which then costs one comparison instead of a search. One per thread, as
// keys are built on several.
struct MonthMemo {
  Text month_string;
  char abbreviation[3] = {};
  char digits[2] = {};
  bool valid = false;
};

void write_month_digits_remembered(const char* abbreviation, std::string_view month_string,
                                   char* to) {
  thread_local MonthMemo memo;
  if (!memo.valid || std::memcmp(memo.abbreviation, abbreviation, 3) != 0 ||
      memo.month_string != month_string) {
    write_month_digits({abbreviation, 3}, month_string, memo.digits);
    std::memcpy(memo.abbreviation, abbreviation, 3);
    memo.month_string.assign(month_string);
    memo.valid = true;
  }
  to[0] = memo.digits[0];
  to[1] = memo.digits[1];
}

}  // namespace

void build_timestamp_key(std::string_view date_field, std::string_view month_string, Text& key) {
  statement_check();
  build_timestamp_key_unchecked(date_field, month_string, key);
}

void build_timestamp_key_unchecked(std::string_view date_field, std::string_view month_string,
                                   Text& key) {
  key.clear();
  if (date_field.size() >= 21) {
    // Every fixed part is there whole: year, month, day, hour, minute, second, zone, written
    // in place.
    const char* const d = date_field.data();
    key.resize(14 + date_field.size() - 21);
    char* const k = key.data();
    std::memcpy(k, d + 7, 4);
    write_month_digits_remembered(d + 3, month_string, k + 4);
    std::memcpy(k + 6, d, 2);
    std::memcpy(k + 8, d + 12, 2);
    std::memcpy(k + 10, d + 15, 2);
    std::memcpy(k + 12, d + 18, 2);
    std::memcpy(k + 14, d + 21, date_field.size() - 21);
    return;
  }
  key.append(mid(date_field, 8, 4));
  append_month_digits(mid(date_field, 4, 3), month_string, key);
  key.append(mid(date_field, 1, 2));
  key.append(mid(date_field, 13, 2));
  key.append(mid(date_field, 16, 2));
  key.append(mid(date_field, 19, 2));
  key.append(mid(date_field, 22));
}

std::string_view day_key_of(std::string_view timestamp_key) {
  return timestamp_key.substr(0, kDayKeyLength);
}

DayFiles::DayFiles(Console& out) : out_(out) {}

void DayFiles::write_day_record(std::string_view timestamp_key, std::string_view record_line,
                                Here where) {
  count_lines_of_day(timestamp_key, 1, where);
  statement_check();
  channel_print(kDayFileChannel, {timestamp_key, " ", record_line}, LineEnd::kYes, where);
}

void DayFiles::write_day_lines(std::string_view timestamp_key, std::string_view day_lines,
                               std::size_t count, Here where) {
  count_lines_of_day(timestamp_key, count, where);
  statement_check();
  channel_print(kDayFileChannel, {day_lines}, LineEnd::kNo, where);
}

void DayFiles::count_lines_of_day(std::string_view timestamp_key, std::size_t count, Here where) {
  statement_check();
  const std::string_view day_key = day_key_of(timestamp_key);
  statement_check();
  if (day_key != current_day_key_) switch_day(day_key, where);
  statement_check();
  day_count_ += static_cast<std::int64_t>(count);
}

void DayFiles::switch_day(std::string_view day_key, Here where) {
  statement_check();
  if (!current_day_key_.empty()) print_day_count();
  statement_check();
  day_count_ = 0;
  statement_check();
  channel_close(kDayFileChannel, where);
  statement_check();
  channel_open(kDayFileChannel, day_file_name(day_key), "A", where);
  statement_check();
  out_.print({day_key}, LineEnd::kNo);
  statement_check();
  current_day_key_.assign(day_key);
}

void DayFiles::print_day_count() {
  statement_check();
  out_.print({" mit", print_form(day_count_)}, LineEnd::kNo);
  out_.print({"Eintraegen."}, LineEnd::kYes);
}

void DayFiles::reset_current_day_key() {
  statement_check();
  current_day_key_.clear();
}

}  // namespace ketra
