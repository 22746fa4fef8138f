// The line loop of the conversion: every line of a converted log cleaned, split, reported when
// malformed and appended to its day file, with the state that lives across archives.
#pragma once

#include <cstdint>

#include "convert/day_file.h"
#include "convert/error_report.h"
#include "support/console/console.h"
#include "support/text/text.h"

namespace ketra {

// The constant texts the conversion reads.
struct ConversionConstants {
  // The twelve month abbreviations in a row, January first: where an abbreviation stands in it
  // gives its month.
  Text month_string;
};

// The conversion state of a run: the field list, the day files and the last good line.
class LogConverter {
 public:
  // Progress and notices go to `out`.
  explicit LogConverter(ConversionConstants constants, Console& out = console());

  // Reads input channel `channel` until channel_at_end and passes every line through
  // clean_line, split_fields, report_malformed_line, build_timestamp_key, write_day_record.
  // Failures of the channels and of the day files: their errors.
  void convert_channel(int channel);
  // Makes no day file current, so that the next line opens the file of its day; the driver
  // calls it before the first archive.
  void reset_current_day_key();
  // The lines written since the last day switch, for the driver's final summary.
  std::int64_t day_count() const { return day_files_.day_count(); }
  // Ends the console line of the current day with its count, as a day switch does.
  void print_day_count() { day_files_.print_day_count(); }

 private:
  ConversionConstants constants_;
  TextArray field_list_;
  DayFiles day_files_;
  ErrorReport report_;
  // Storage reused from line to line.
  Text line_;
  Text work_line_;
  Text record_line_;
  Text timestamp_key_;
};

}  // namespace ketra
