// The line loop of the conversion: every line of a converted log cleaned, split, reported when
// malformed and appended to its day file, with the state that lives across archives.
#pragma once

#include <cstdint>
#include <memory>

#include "convert/day_file.h"
#include "convert/error_report.h"
#include "convert/line_blocks.h"
#include "support/console/console.h"
#include "support/text/text.h"

namespace ketra {

// The constant texts the conversion reads.
struct ConversionConstants {
  // The twelve month abbreviations in a row, January first: where an abbreviation stands in it
  // gives its month.
  Text month_string;
};

// The conversion state of a run: the date field, the day files and the last good line.
class LogConverter {
 public:
  // Progress and notices go to `out`. `work` says how the cleaning, splitting and keying of the
  // lines is shared out ahead of the loop; every way gives the same bytes.
  explicit LogConverter(ConversionConstants constants, Console& out = console(),
                        LineWork work = default_line_work());
  ~LogConverter();

  // Reads input channel `channel` until channel_at_end and passes every line through
  // clean_line, split_fields, report_malformed_line, build_timestamp_key, write_day_record.
  // Failures of the channels and of the day files: their errors, raised after the lines before
  // the failing one are filed.
  void convert_channel(int channel);
  // Makes no day file current, so that the next line opens the file of its day; the driver
  // calls it before the first archive.
  void reset_current_day_key();
  // The lines written since the last day switch, for the driver's final summary.
  std::int64_t day_count() const { return day_files_.day_count(); }
  // Ends the console line of the current day with its count, as a day switch does.
  void print_day_count() { day_files_.print_day_count(); }

 private:
  // Files the lines of `block` in order, then raises what stopped the work after them.
  void file_block(LineBlock& block);
  static std::size_t end_of_day_run(const LineBlock& block, std::size_t first);

  ConversionConstants constants_;
  LineWork work_;
  Console& out_;
  // The fourth field of the latest line that had one: it dates the lines with fewer fields.
  Text date_field_;
  DayFiles day_files_;
  ErrorReport report_;
  Text timestamp_key_;  // the key of a line dated by date_field_, its storage reused
  // Made at the first converted log, so that a run without one starts no thread.
  std::unique_ptr<LineBlocks> blocks_;
};

}  // namespace ketra
