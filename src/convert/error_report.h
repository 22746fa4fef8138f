// The error report ketra.err: records of lines that are not nine fields, of archives that gave
// no data, of archives that could not be handled, and of archives changed since recorded.
#pragma once

#include <string_view>

#include "support/console/console.h"
#include "support/files/channel_numbers.h"
#include "support/files/work_file_names.h"
#include "support/text/text.h"

namespace ketra {

// The field count of a well-formed line.
inline constexpr int kGoodFieldCount = 9;

// Reports malformed lines, keeping the latest nine-field line to show beside each.
class ErrorReport {
 public:
  // Notices go to `out`.
  explicit ErrorReport(Console& out = console());

  // Nine fields: `line` and `record_line` become the last good line. Any other count: appends
  // the eight-line record to ketra.err and shows "Error in ketra.err (N)." on the console.
  // A report that cannot be opened or written: the channel's error.
  void report_malformed_line(std::string_view line, std::string_view record_line, int field_count,
                             Here where = Here::current());

  // As report_malformed_line, but the record is left in the report's channel, which stays open
  // for the records after it, and the notice follows at once: the records of a log are written
  // in blocks, as the day files' lines are, and reach the file at the latest at close_records.
  // The report is opened at the first record, so that a log without one makes no ketra.err.
  void add_malformed_line(std::string_view line, std::string_view record_line, int field_count,
                          Here where = Here::current());
  // Closes the report that add_malformed_line left open, its waiting bytes written first; does
  // nothing when none is open. A report that cannot be written: the channel's error.
  void close_records(Here where = Here::current());
  // Forgets an open report without touching its channel: after a failure, the channel is left
  // to the rollback and the ending, as the day file's is.
  void leave_records_open();

  // Makes `line` and `record_line` the last good line: the effect of report_malformed_line with
  // nine fields. Their storage is reused, so that keeping a line costs no allocation once the
  // longest has been kept.
  void keep_good_line(std::string_view line, std::string_view record_line);

 private:
  // Nine fields: keeps the good line, false. Any other count: prints the record (print_record),
  // true.
  bool put_record(std::string_view line, std::string_view record_line, int field_count,
                  Here where);
  // Writes the eight lines of a record, opening the report when it is not open.
  void print_record(std::string_view line, std::string_view record_line, int field_count,
                    Here where);
  // Shows "Error in ketra.err (N)." on the console.
  void print_notice(int field_count);

  // The print form of a field count and its console notice.
  struct CountTexts {
    int count = -1;  // the count they are made for; -1 for none
    Text form;
    Text notice;
  };
  // The texts of `field_count`, made when it is not the count of the record before.
  const CountTexts& count_texts(int field_count);

  Console& out_;
  bool open_ = false;  // the report is open on its channel for the records of a log
  CountTexts count_;
  // The latest nine-field line as read and its record line; empty before the first.
  Text last_good_line_;
  Text last_good_record_line_;
};

// Appends the two-line record of an archive that gave no data to ketra.err. A report that
// cannot be opened or written: the channel's error.
void report_missing_output(std::string_view archive_name, Here where = Here::current());

// Appends the two-line record of an archive that could not be handled ("KETRA Datei nicht
// verarbeitet:", then "GZ: " and its name) to ketra.err. A report that cannot be opened or
// written: the channel's error.
void report_unhandled_archive(std::string_view archive_name, Here where = Here::current());

// Appends the two-line record of an archive that changed since it was recorded ("KETRA Datei
// verändert:" in code page 850, then "GZ: " and its name) to ketra.err. A report that cannot be
// opened or written: the channel's error.
void report_changed_archive(std::string_view archive_name, Here where = Here::current());

}  // namespace ketra
