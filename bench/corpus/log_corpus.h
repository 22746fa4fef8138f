// Generated access logs for examples and benchmarks: combined-format lines (or, on request, the
// shorter common format), one gzip archive per day, named with a 4-character prefix and the date
// as DDMMYYYY.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ketra_corpus {

// The layout of the generated lines. Combined: host, ident, user, [date], "request", status,
// bytes, "referrer", "agent". Common: the same without referrer and agent.
enum class LogFormat { kCombined, kCommon };

struct CorpusOptions {
  std::filesystem::path directory;  // created when missing
  std::string prefix = "ex01";      // 4 characters
  int first_day = 17, first_month = 5, first_year = 2015;
  int days = 3;
  std::uint64_t bytes_per_day = 4096;  // log bytes (before compression) per archive
  std::uint64_t lines_per_day = 0;     // when not 0: lines per archive, in place of bytes_per_day
  LogFormat format = LogFormat::kCombined;
  std::filesystem::path template_log;  // real lines to reuse with new dates; empty: synthetic
  int gzip_level = 6;
};

// Template lines: those of `template_log` when it can be read, else synthetic lines.
std::vector<std::string> template_lines(const std::filesystem::path& template_log);

// The common-format line of a combined-format `line`: the line up to the bytes field, without the
// quoted referrer and agent that follow. A line with fewer quoted fields is returned as it is.
std::string common_format(const std::string& line);

// The line with the date of its "[DD/Mon/YYYY:" replaced.
std::string with_date(const std::string& line, int day, int month, int year);

// Writes the archives; returns the total number of log bytes written (uncompressed).
std::uint64_t write_corpus(const CorpusOptions& options);

// A benchmark's corpus: `days` archives of `bytes_per_day` in `directory`, grown from the lines
// of `template_log` when it exists. Says what it makes; returns the megabytes of log.
double write_bench_corpus(const std::filesystem::path& directory, int days,
                          std::uint64_t bytes_per_day, const std::filesystem::path& template_log);

}  // namespace ketra_corpus
