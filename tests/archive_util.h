// Test helpers for archives: gzip members made with zlib, and log lines of a given day.
#pragma once

#include <time.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace ketra_test {

// One complete gzip member holding `data`, compressed at `level`; with `stored_name`, its header
// also stores that file name and a time.
std::string gzip_member(std::string_view data, const char* stored_name = nullptr, int level = 6);
// Writes `bytes` to `path`, creating its directory.
void write_archive(const std::filesystem::path& path, std::string_view bytes);
// The fingerprint by which Ketra knows an archive of these bytes, made here with zlib: the size,
// the CRC-32 of the first 4,096 bytes, the last eight bytes in hex.
std::string fingerprint_of(std::string_view bytes);
// The moment of the given local time, in seconds since 1970.
time_t local_time(int year, int month, int day, int hour, int minute);
// Gives the file `path` that modification (and access) time.
void set_mtime(const std::filesystem::path& path, time_t when);
// A gzip member of `lines` log lines of the given day of December 2015, each naming `path`.
std::string december_archive(int day, const std::string& path, int lines = 1);
// A combined-format log line of the given date, ended by LF.
std::string log_line(int day, const char* month, int year, int second, std::string_view path);

}  // namespace ketra_test
