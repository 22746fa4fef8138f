// Generated access logs.
#include "corpus/log_corpus.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace ketra_corpus {
namespace {

// Indexed by month minus 1. Three letters for each month keep a date at exactly 11 characters,
// which with_date relies on.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::vector<std::string> synthetic_lines() {
  static const char* const kPaths[] = {
      "/",          "/index.html", "/blog/2015/05/ketra.html", "/images/logo.png",
      "/style.css", "/feed.xml",   "/search?q=tage+sortieren", "/favicon.ico"};
  static const char* const kAgents[] = {
      "Mozilla/5.0 (X11; Linux x86_64; rv:38.0) Gecko/20100101 Firefox/38.0",
      "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/42.0.2311.135 Safari/537.36",
      "curl/7.38.0", "-"};
  static const char* const kReferrers[] = {"-", "http://example.org/", "http://example.com/a"};
  std::mt19937 random(20150517);
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) {
    const int second_of_day = i * 86399 / 400;
    char line[512];
    std::snprintf(line, sizeof line,
                  "198.51.100.%u - - [17/May/2015:%02d:%02d:%02d +0000] \"GET %s HTTP/1.1\" %d "
                  "%u \"%s\" \"%s\"",
                  static_cast<unsigned>(random() % 250 + 1), second_of_day / 3600,
                  second_of_day / 60 % 60, second_of_day % 60, kPaths[random() % 8],
                  random() % 10 == 0 ? 404 : 200, static_cast<unsigned>(random() % 50000),
                  kReferrers[random() % 3], kAgents[random() % 4]);
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace

std::vector<std::string> template_lines(const std::filesystem::path& template_log) {
  std::vector<std::string> lines;
  if (!template_log.empty()) {
    // A file that cannot be opened makes the first getline fail, so it ends in the synthetic
    // fallback just as an empty file does.
    std::ifstream in(template_log, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      // Drops the CR of a CR LF log, because write_corpus ends its lines with LF alone.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
    }
  }
  return lines.empty() ? synthetic_lines() : lines;
}

std::string common_format(const std::string& line) {
  const auto request = line.find('"');
  if (request == std::string::npos) return line;
  const auto request_end = line.find('"', request + 1);
  if (request_end == std::string::npos) return line;
  auto referrer = line.find('"', request_end + 1);
  if (referrer == std::string::npos) return line;
  while (referrer > request_end + 1 && line[referrer - 1] == ' ') --referrer;
  return line.substr(0, referrer);
}

std::string with_date(const std::string& line, int day, int month, int year) {
  const auto open = line.find('[');
  // The 11 date characters occupy open + 1 to open + 11, so the line needs at least open + 12
  // characters; shorter lines, and those without a bracket, come back unchanged.
  if (open == std::string::npos || open + 12 > line.size()) return line;
  char date[16];
  // The remainders hold day and year to two and four digits, so the text is 11 characters plus the
  // terminator. Months count from 1: day 3, month 6, year 2015 gives 03/Jun/2015.
  std::snprintf(date, sizeof date, "%02d/%s/%04d", day % 100, kMonths[(month - 1) % 12],
                year % 10000);
  std::string result = line;
  // Old and new date have equal length, so the time of day, the zone and everything after them
  // stay in place.
  result.replace(open + 1, 11, date);
  return result;
}

std::uint64_t write_corpus(const CorpusOptions& options) {
  std::filesystem::create_directories(options.directory);
  std::vector<std::string> lines = template_lines(options.template_log);
  if (options.format == LogFormat::kCommon) {
    for (std::string& line : lines) line = common_format(line);
  }
  std::uint64_t total = 0;
  std::size_t next = 0;
  int day = options.first_day, month = options.first_month, year = options.first_year;
  static const int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int d = 0; d < options.days; ++d) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d%02d%04d.gz", options.prefix.c_str(), day, month, year);
    const std::string path = (options.directory / name).string();
    char mode[8];
    std::snprintf(mode, sizeof mode, "wb%d", options.gzip_level);
    gzFile out = gzopen(path.c_str(), mode);
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    gzbuffer(out, 1 << 20);
    std::uint64_t written = 0;
    std::uint64_t line_count = 0;
    std::string chunk;
    // Whether the archive is complete with what has been written and what waits in `chunk`.
    const auto complete = [&] {
      return options.lines_per_day > 0 ? line_count >= options.lines_per_day
                                       : written + chunk.size() >= options.bytes_per_day;
    };
    while (!complete()) {
      chunk += with_date(lines[next], day, month, year);
      chunk += '\n';
      ++line_count;
      next = (next + 1) % lines.size();
      if (chunk.size() >= (1u << 20) || complete()) {
        gzwrite(out, chunk.data(), static_cast<unsigned>(chunk.size()));
        written += chunk.size();
        chunk.clear();
      }
    }
    gzclose(out);
    total += written;
    if (++day > kDaysIn[month - 1]) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  return total;
}

double write_bench_corpus(const std::filesystem::path& directory, int days,
                          std::uint64_t bytes_per_day, const std::filesystem::path& template_log) {
  CorpusOptions options;
  options.directory = directory;
  options.days = days;
  options.bytes_per_day = bytes_per_day;
  // When the log is missing, template_log stays empty and template_lines falls back to synthetic
  // lines.
  if (std::filesystem::exists(template_log)) options.template_log = template_log;
  std::printf("generating %d archives of %.1f MB of log each ...\n", days,
              static_cast<double>(bytes_per_day) / 1e6);
  // Returns what was really written, slightly more than days * bytes_per_day because days end on
  // whole lines; callers can divide it by a time to get a rate.
  return static_cast<double>(write_corpus(options)) / 1e6;
}

}  // namespace ketra_corpus
