// Test helpers for archives: gzip members made with zlib, and log lines of a given day.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ketra_test {

// One complete gzip member holding `data`; with `stored_name`, its header also stores that
// file name and a time.
std::string gzip_member(std::string_view data, const char* stored_name = nullptr);
// Writes `bytes` to `path`, creating its directory.
void write_archive(const std::filesystem::path& path, std::string_view bytes);
// A combined-format log line of the given date, ended by LF.
std::string log_line(int day, const char* month, int year, int second, std::string_view path);

}  // namespace ketra_test
