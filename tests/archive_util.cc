// Test helpers for archives.
#include "archive_util.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

#include "run_util.h"

namespace ketra_test {

std::string gzip_member(std::string_view data, const char* stored_name) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  gz_header header{};
  if (stored_name != nullptr) {
    header.name = reinterpret_cast<Bytef*>(const_cast<char*>(stored_name));
    header.time = 1149120000;
    deflateSetHeader(&stream, &header);
  }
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
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  write_file(path, bytes);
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
