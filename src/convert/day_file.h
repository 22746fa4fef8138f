// Timestamp keys and day files: every converted line appended to the file of its day, with the
// count of each day shown on the console.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/console/console.h"
#include "support/files/channel_numbers.h"
#include "support/files/day_file_names.h"
#include "support/text/text.h"

namespace ketra {

// The number of bytes of a timestamp key that form its day key.
inline constexpr std::size_t kDayKeyLength = 8;

// Makes `key` (its storage reused) the timestamp key of `date_field`: bytes 8-11, the two month
// digits of bytes 4-6 found in `month_string` ("00" when absent), bytes 1-2, 13-14, 16-17,
// 19-20 and 22 to the end, each part as far as the field reaches. Never fails.
void build_timestamp_key(std::string_view date_field, std::string_view month_string, Text& key);
// build_timestamp_key without statement_check, for keys built ahead on another thread; safe on
// several threads at once.
void build_timestamp_key_unchecked(std::string_view date_field, std::string_view month_string,
                                   Text& key);

// The day key of a timestamp key: its first 8 bytes, or all of a shorter key.
std::string_view day_key_of(std::string_view timestamp_key);

// The current day file and its count. Lines go to the day file of their day key, which stays
// open on channel 4 until the day key changes.
class DayFiles {
 public:
  // Progress goes to `out`.
  explicit DayFiles(Console& out = console());

  // Switches the day file when the day key of `timestamp_key` differs from the current one
  // (completing the previous day's console line, opening the new file in append mode and
  // showing its key), counts the line and appends timestamp key, blank and record line.
  // A day file that cannot be opened or written: the channel's error.
  void write_day_record(std::string_view timestamp_key, std::string_view record_line,
                        Here where = Here::current());
  // write_day_record for `count` lines of one day key, that of `timestamp_key`, given as the day
  // file takes them (key, blank, record line, CR LF each), one after the other.
  void write_day_lines(std::string_view timestamp_key, std::string_view day_lines,
                       std::size_t count, Here where = Here::current());
  // Makes the current day key empty, so that the next line opens its day file; the count stays.
  void reset_current_day_key();

  // The lines written since the last day switch.
  std::int64_t day_count() const { return day_count_; }
  // Ends the console line of the current day with its count: " mit", the count, "Eintraegen.".
  void print_day_count();

 private:
  // Switches to the day file of `timestamp_key`'s day key when it is not the current one, and
  // counts `count` lines for it.
  void count_lines_of_day(std::string_view timestamp_key, std::size_t count, Here where);
  void switch_day(std::string_view day_key, Here where);

  Console& out_;
  // The day key of the open day file; empty before the first line and after a reset.
  Text current_day_key_;
  std::int64_t day_count_ = 0;
};

}  // namespace ketra
