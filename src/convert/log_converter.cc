// The line loop of the conversion.
#include "convert/log_converter.h"

#include <utility>

#include "convert/line_split.h"
#include "support/files/channel.h"
#include "support/runtime/statement_check.h"

namespace ketra {

LogConverter::LogConverter(ConversionConstants constants, Console& out)
    : constants_(std::move(constants)),
      field_list_(kFieldListUpper),
      day_files_(out),
      report_(out) {}

void LogConverter::convert_channel(int channel) {
  for (;;) {
    statement_check();
    if (channel_at_end(channel)) break;
    statement_check();
    channel_read_line(channel, line_);
    statement_check();
    const std::string_view work_line = clean_line(line_, work_line_);
    statement_check();
    const int field_count = split_fields(work_line, record_line_, field_list_);
    statement_check();
    // A nine-field line only becomes the last good line, which nothing reads before the next
    // line's report: it is taken after the day record, by exchange instead of a copy.
    const bool good = field_count == kGoodFieldCount;
    if (!good) report_.report_malformed_line(line_, record_line_, field_count);
    statement_check();
    build_timestamp_key(text_array_at(field_list_, 4), constants_.month_string, timestamp_key_);
    statement_check();
    day_files_.write_day_record(timestamp_key_, record_line_);
    if (good) report_.keep_good_line(line_, record_line_);
  }
}

void LogConverter::reset_current_day_key() { day_files_.reset_current_day_key(); }

}  // namespace ketra
