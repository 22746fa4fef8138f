// The error report ketra.err.
#include "convert/error_report.h"

#include "support/files/channel.h"
#include "support/runtime/clock.h"
#include "support/runtime/statement_check.h"

namespace ketra {

ErrorReport::ErrorReport(Console& out) : out_(out) {}

// A malformed line leaves the kept good line untouched, so several bad lines in a row are each
// shown beside the same good one.
void ErrorReport::report_malformed_line(std::string_view line, std::string_view record_line,
                                                int field_count, Here where) {
  statement_check();
  // The nine-field case returns before the channel is opened, so a good line writes nothing to the
  // report or the console.
  if (field_count == kGoodFieldCount) {
    last_good_line_.assign(line);
    last_good_record_line_.assign(record_line);
    return;
  }
  const auto count = static_cast<std::int64_t>(field_count);
  statement_check();
  // Mode "A" adds behind the records already there; opening and closing within the call means the
  // channel is not held between two reports.
  channel_open(kErrorReportChannel, kErrorReportName, "A", where);
  statement_check();
  // No line end here: the count joins this text, and the two prints make the first of the record's
  // eight lines.
  channel_print(kErrorReportChannel, {"Anzahl ungleich 9:"}, LineEnd::kNo, where);
  channel_print(kErrorReportChannel, {print_form(count)}, LineEnd::kYes, where);
  statement_check();
  channel_print(kErrorReportChannel, {date_text(), " ", time_text()}, LineEnd::kYes, where);
  statement_check();
  channel_print(kErrorReportChannel, {"Fehlerlinie:"}, LineEnd::kYes, where);
  channel_print(kErrorReportChannel, {line}, LineEnd::kYes, where);
  channel_print(kErrorReportChannel, {record_line}, LineEnd::kYes, where);
  statement_check();
  channel_print(kErrorReportChannel, {"Normallinie:"}, LineEnd::kYes, where);
  // Before the first good line both texts are empty, yet both are still printed, which keeps the
  // record at eight lines.
  channel_print(kErrorReportChannel, {last_good_line_}, LineEnd::kYes, where);
  channel_print(kErrorReportChannel, {last_good_record_line_}, LineEnd::kYes, where);
  statement_check();
  channel_close(kErrorReportChannel, where);
  statement_check();
  // One item, so that the 80-column rule never parts the count from its text.
  Text notice = "Error in ketra.err (";
  // Dropping the first character of the number's text puts the digits right behind the bracket: a
  // count of 7 gives "Error in ketra.err (7).".
  notice += number_text(count).substr(1);
  notice += ").";
  out_.print({notice}, LineEnd::kYes);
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
