// The error report ketra.err.
#include "convert/error_report.h"

#include "support/files/channel.h"
#include "support/runtime/clock.h"
#include "support/runtime/statement_check.h"

namespace ketra {

ErrorReport::ErrorReport(Console& out) : out_(out) {}

bool ErrorReport::put_record(std::string_view line, std::string_view record_line, int field_count,
                             Here where) {
  statement_check();
  if (field_count == kGoodFieldCount) {
    keep_good_line(line, record_line);
    return false;
  }
  print_record(line, record_line, field_count, where);
  return true;
}

void ErrorReport::report_malformed_line(std::string_view line, std::string_view record_line,
                                        int field_count, Here where) {
  if (!put_record(line, record_line, field_count, where)) return;
  statement_check();
  close_records(where);
  statement_check();
  print_notice(field_count);
}

void ErrorReport::add_malformed_line(std::string_view line, std::string_view record_line,
                                     int field_count, Here where) {
  if (!put_record(line, record_line, field_count, where)) return;
  statement_check();
  print_notice(field_count);
}

void ErrorReport::close_records(Here where) {
  if (!open_) return;
  open_ = false;
  channel_close(kErrorReportChannel, where);
}

void ErrorReport::leave_records_open() { open_ = false; }

void ErrorReport::print_record(std::string_view line, std::string_view record_line,
                               int field_count, Here where) {
  statement_check();
  if (!open_) {
    channel_open(kErrorReportChannel, kErrorReportName, "A", where);
    open_ = true;
  }
  statement_check();
  const Text& count = count_texts(field_count).form;
  statement_check();
  const Text date = date_text();
  const Text time = time_text();
  statement_check();
  // The eight lines in one print, each ended as a print with line end ends it.
  channel_print(kErrorReportChannel,
                {"Anzahl ungleich 9:", count, kLineEnd, date, " ", time, kLineEnd,
                 "Fehlerlinie:", kLineEnd, line, kLineEnd, record_line, kLineEnd,
                 "Normallinie:", kLineEnd, last_good_line_, kLineEnd, last_good_record_line_},
                LineEnd::kYes, where);
}

void ErrorReport::print_notice(int field_count) {
  statement_check();
  // One item, so that the 80-column rule never parts the count from its text.
  out_.print({count_texts(field_count).notice}, LineEnd::kYes);
}

const ErrorReport::CountTexts& ErrorReport::count_texts(int field_count) {
  // The lines of a log that are not nine fields are mostly of one count: its texts are made
  // once, not for each record.
  if (count_.count != field_count) {
    const auto count = static_cast<std::int64_t>(field_count);
    count_.form = print_form(count);
    count_.notice.assign("Error in ketra.err (");
    count_.notice += number_text(count).substr(1);
    count_.notice += ").";
    count_.count = field_count;
  }
  return count_;
}

// Takes no field count, so the caller must already know that the line has nine fields.
void ErrorReport::keep_good_line(std::string_view line, std::string_view record_line) {
  statement_check();
  last_good_line_.assign(line);
  last_good_record_line_.assign(record_line);
}

namespace {

// A record of two lines about an archive: `heading`, then "GZ: " and the archive's name.
void report_archive(std::string_view heading, std::string_view archive_name, Here where) {
  statement_check();
  channel_open(kErrorReportChannel, kErrorReportName, "A", where);
  statement_check();
  channel_print(kErrorReportChannel, {heading}, LineEnd::kYes, where);
  statement_check();
  channel_print(kErrorReportChannel, {"GZ: ", archive_name}, LineEnd::kYes, where);
  statement_check();
  channel_close(kErrorReportChannel, where);
}

}  // namespace

// Passes `where` on, so that a channel error names the caller's site, not this file.
void report_missing_output(std::string_view archive_name, Here where) {
  report_archive("KETRA Datei nicht vorhanden:", archive_name, where);
}

void report_unhandled_archive(std::string_view archive_name, Here where) {
  report_archive("KETRA Datei nicht verarbeitet:", archive_name, where);
}

void report_changed_archive(std::string_view archive_name, Here where) {
  // \x84 is the a-umlaut of code page 850; the escape keeps that byte independent of the source
  // file's encoding.
  report_archive("KETRA Datei ver\x84"
                "ndert:", archive_name, where);
}

}  // namespace ketra
