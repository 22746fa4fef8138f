// A file's size, first and last bytes, and modification time, on POSIX.
#include "platform/file_sample_posix.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/system_file_posix.h"

namespace ketra {
namespace {

// Reads exactly `count` bytes from `offset` into `bytes`; a file cut shorter meanwhile fails.
bool read_at(int fd, std::int64_t offset, std::size_t count, std::string& bytes) {
  bytes.resize(count);
  std::size_t got = 0;
  while (got < count) {
    const std::int64_t n = system_read(fd, bytes.data() + got, count - got,
                                       offset + static_cast<std::int64_t>(got));
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool system_read_head_and_tail(const std::string& path, std::size_t head_size,
                               std::size_t tail_size, std::int64_t& size, std::string& head,
                               std::string& tail) {
  FileDescriptor file(system_open_not_through_link(path, FileAccess::kReadOnly));
  if (!file.valid()) return false;
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  size = static_cast<std::int64_t>(info.st_size);
  const auto length = static_cast<std::size_t>(size);
  if (!read_at(file.get(), 0, std::min(length, head_size), head)) return false;
  const std::size_t tail_length = std::min(length, tail_size);
  // A file no longer than its head has its tail among the bytes read already.
  if (length <= head_size) {
    tail.assign(head, length - tail_length, tail_length);
    return true;
  }
  return read_at(file.get(), size - static_cast<std::int64_t>(tail_length), tail_length, tail);
}

bool system_modification_time(const std::string& path, std::int64_t& seconds) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  return true;
}

}  // namespace ketra
