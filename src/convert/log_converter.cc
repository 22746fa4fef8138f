// The line loop of the conversion. The reading, cleaning, splitting and keying of the lines run
// ahead on other threads, a block of lines at a time (LineBlocks); this thread files each block's
// lines in order, and settles what goes on from one block to the next: the date field of lines
// that have none of their own, the last good line of each report, the day file, its count and
// its console line.
#include "convert/log_converter.h"

#include <utility>

#include "support/files/channel.h"
#include "support/runtime/statement_check.h"

namespace ketra {
namespace {

// Work ahead that the loop leaves, normally or by a failure or a break, is dropped and waited
// for before the channel it reads may be closed.
class StopOnLeaving {
 public:
  explicit StopOnLeaving(LineBlocks& blocks) : blocks_(blocks) {}
  ~StopOnLeaving() { blocks_.stop(); }
  StopOnLeaving(const StopOnLeaving&) = delete;
  StopOnLeaving& operator=(const StopOnLeaving&) = delete;

 private:
  LineBlocks& blocks_;
};

// The console's texts of a block, written together when its lines are filed or the filing is
// left.
class ConsoleHeld {
 public:
  explicit ConsoleHeld(Console& out) : out_(out) { out_.hold(); }
  ~ConsoleHeld() { out_.let_go(); }
  ConsoleHeld(const ConsoleHeld&) = delete;
  ConsoleHeld& operator=(const ConsoleHeld&) = delete;

 private:
  Console& out_;
};

}  // namespace

LogConverter::LogConverter(ConversionConstants constants, Console& out, LineWork work)
    : constants_(std::move(constants)),
      work_(work),
      out_(out),
      day_files_(out),
      report_(out) {}

LogConverter::~LogConverter() = default;

void LogConverter::convert_channel(int channel) {
  statement_check();
  LineReader& reader = channel_line_reader(channel);
  statement_check();
  if (!blocks_) blocks_ = std::make_unique<LineBlocks>(constants_.month_string, work_);
  const LineSites sites{Here::current(), Here::current(), Here::current(), Here::current()};
  blocks_->start(reader, sites);
  const StopOnLeaving stop(*blocks_);
  try {
    for (;;) {
      statement_check();
      LineBlock& block = blocks_->next();
      statement_check();
      file_block(block);
      statement_check();
      if (block.last) break;
      blocks_->release();
    }
  } catch (...) {
    // The report's waiting records go the way of the day file's waiting lines.
    report_.leave_records_open();
    throw;
  }
  statement_check();
  // The log's records are on the file, complete, before the archive goes on.
  report_.close_records();
}

// The end of the run of lines from `first` on that are filed just as the block holds them: nine
// fields, a key of their own and the day key of the first; `first` when it is none of them.
std::size_t LogConverter::end_of_day_run(const LineBlock& block, std::size_t first) {
  const auto filed_as_they_stand = [&block](std::size_t i) {
    const BlockLine& line = block.index[i];
    return line.field_count == kGoodFieldCount && !line.key_from_before;
  };
  if (!filed_as_they_stand(first)) return first;
  const std::string_view day_key = day_key_of(block.key(first));
  std::size_t end = first + 1;
  for (; end < block.index.size(); ++end) {
    statement_check();
    if (!filed_as_they_stand(end) || day_key_of(block.key(end)) != day_key) break;
  }
  return end;
}

void LogConverter::file_block(LineBlock& block) {
  const ConsoleHeld held(out_);
  // The block's latest nine-field line, kept only when a report shows it or the block is done.
  std::size_t good_line = block.index.size();
  for (std::size_t i = 0; i < block.index.size(); ++i) {
    statement_check();
    if (const std::size_t end = end_of_day_run(block, i); end > i) {
      // Nine-field lines of one day, their keys known: filed as they stand, in one piece.
      day_files_.write_day_lines(block.key(i), block.day_lines_of(i, end), end - i);
      good_line = end - 1;
      i = end - 1;
      continue;
    }
    statement_check();
    const BlockLine& line = block.index[i];
    const std::string_view record = block.record(i);
    std::string_view key = block.key(i);
    statement_check();
    if (line.key_from_before) {
      build_timestamp_key(date_field_, constants_.month_string, timestamp_key_);
      key = timestamp_key_;
    }
    statement_check();
    const bool good = line.field_count == kGoodFieldCount;
    if (!good) {
      if (good_line < i) report_.keep_good_line(block.line(good_line), block.record(good_line));
      good_line = block.index.size();
      report_.add_malformed_line(block.line(i), record, line.field_count);
    }
    statement_check();
    day_files_.write_day_record(key, record);
    if (good) good_line = i;
  }
  statement_check();
  if (good_line < block.index.size()) {
    report_.keep_good_line(block.line(good_line), block.record(good_line));
  }
  statement_check();
  if (block.has_date_field) date_field_.swap(block.date_field);
  if (block.failure) std::rethrow_exception(block.failure);
}

void LogConverter::reset_current_day_key() { day_files_.reset_current_day_key(); }

}  // namespace ketra
