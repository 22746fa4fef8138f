// Test helpers for archives.
#include "archive_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "run_util.h"

namespace ketra_test {

std::string gzip_member(std::string_view data, const char* stored_name, int level) {
  z_stream stream{};
  // The 16 added to the window size of 15 bits makes zlib write a gzip header and trailer instead
  // of its own wrapper.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateSetHeader keeps only a pointer, so the header and the name it points to must stay alive
  // until deflate has written them.
  gz_header header{};
  if (stored_name != nullptr) {
    header.name = reinterpret_cast<Bytef*>(const_cast<char*>(stored_name));
    header.time = 1149120000;
    deflateSetHeader(&stream, &header);
  }
  // Room for the whole member at once: the single deflate call below has to reach Z_STREAM_END,
  // and anything short of that throws.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 256, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void write_archive(const std::filesystem::path& path, std::string_view bytes) {
  // A bare file name has no parent path, so there is no directory to make.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  write_file(path, bytes);
}

std::string fingerprint_of(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 4096);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08lx",
                crc32(0, reinterpret_cast<const Bytef*>(head.data()),
                      static_cast<uInt>(head.size())));
  std::string tail;
  // Fewer than eight bytes all go into the tail, and empty input leaves it empty. The bytes "abc"
  // give "3 352441c2 616263".
  const std::size_t tail_length = std::min<std::size_t>(bytes.size(), 8);
  for (std::size_t i = bytes.size() - tail_length; i < bytes.size(); ++i) {
    char hex[4];
    // Without the cast a byte such as 0x80 could be sign-extended and print as ffffff80 instead of
    // 80.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    tail += hex;
  }
  return std::to_string(bytes.size()) + " " + crc + " " + tail;
}

time_t local_time(int year, int month, int day, int hour, int minute) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // A negative value lets mktime work out whether daylight saving time applies at that date.
  local.tm_isdst = -1;
  return mktime(&local);
}

void set_mtime(const std::filesystem::path& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("utimensat " + path.string());
  }
}

std::string december_archive(int day, const std::string& path, int lines) {
  std::string log;
  // One line a minute: for day 5 the times are 00:00:05, 00:01:05 and so on, so the lines differ
  // even with the same path.
  for (int i = 0; i < lines; ++i) log += log_line(day, "Dec", 2015, 60 * i + day, path);
  return gzip_member(log);
}

std::string log_line(int day, const char* month, int year, int second, std::string_view path) {
  char line[512];
  std::snprintf(line, sizeof line,
                "192.0.2.%d - - [%02d/%s/%04d:%02d:%02d:%02d +0200] \"GET %.*s HTTP/1.1\" 200 "
                "%d \"-\" \"ExampleAgent/1.0 (compatible; Test 5.1)\"\n",
                second % 250 + 1, day, month, year, second / 3600 % 24, second / 60 % 60,
                second % 60, static_cast<int>(path.size()), path.data(), 100 + second);
  return line;
}

}  // namespace ketra_test
