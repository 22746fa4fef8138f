// Descriptor-level file work for the built-in commands on POSIX.
#include "platform/file_io_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ketra {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close fails, so it is never retried.
  return ::close(fd) == 0 || errno == EINTR;
}

FileDescriptor open_for_reading(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return file;
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return FileDescriptor();
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return FileDescriptor();
  }
  return file;
}

FileDescriptor open_for_writing(const std::string& path) {
  // A new file in place of the old one, rather than the old one truncated: the file system then
  // has no reason to write the old file's replacement out at its next commit, which would put the
  // whole work log on disk once per archive.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
  return FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

ssize_t read_fully(int fd, char* buffer, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = ::read(fd, buffer + total, size - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void remove_file(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
    ::unlink(path.c_str());
  }
}

bool names_open_file(const std::string& path, int fd) {
  struct stat named {};
  struct stat open_file {};
  if (::stat(path.c_str(), &named) != 0 || fstat(fd, &open_file) != 0) return false;
  return named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

std::string_view system_error_text(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "No such file or directory";
    case EACCES:
    case EPERM:
      return "Permission denied";
    case EISDIR:
      return "Is a directory";
    case ENOSPC:
    case EDQUOT:
      return "No space left on device";
    case EROFS:
      return "Read-only file system";
    case EFBIG:
      return "File too large";
    case ENAMETOOLONG:
      return "File name too long";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case ENOMEM:
      return "Cannot allocate memory";
    case EXDEV:
      return "Invalid cross-device link";
    default:
      return "Input/output error";
  }
}

}  // namespace ketra
