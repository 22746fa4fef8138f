// POSIX file calls for the file channels, and the one table from errno to error numbers.
#include "platform/system_file_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_path_posix.h"

namespace ketra {
namespace {

int open_flags(FileAccess access) {
  switch (access) {
    case FileAccess::kReadOnly:
      return O_RDONLY;
    case FileAccess::kWriteOnly:
      return O_WRONLY;
    case FileAccess::kReadWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The system says ENOENT both for a missing file and for a missing directory on its way; the
// channels answer the two differently, so a missing directory is told apart here as ENOTDIR.
void refine_missing(const std::string& path) {
  if (errno != ENOENT) return;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return;
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  if (!is_directory(parent)) errno = ENOTDIR;
}

}  // namespace

int system_open(const std::string& path, FileAccess access) {
  int fd;
  do {
    fd = open(path.c_str(), open_flags(access) | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    refine_missing(path);
    return -1;
  }
  // A directory opens for reading on this system, but it is no file to read lines from.
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

bool system_create(const std::string& path) {
  int fd;
  // No O_TRUNC: should the file have appeared in the meantime, it is never shortened.
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    refine_missing(path);
    return false;
  }
  return system_close(fd);
}

std::int64_t system_read(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<std::int64_t>(n);
  }
}

std::int64_t system_read_at(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, buffer + done, size - done,
                            static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool system_write(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool system_seek(int fd, std::int64_t offset) {
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t system_size(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool system_sync(int fd) {
  int result;
  do {
    result = fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  // EINVAL: the descriptor is a device or pipe without anything to synchronise.
  return errno == EINVAL || errno == EROFS;
}

int system_sync_path(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  const int result = system_sync(fd) ? 0 : errno;
  close(fd);
  return result;
}

void system_start_writeback(int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

bool system_close(int fd) {
  // On Linux the descriptor is released even when close reports EINTR; closing again could hit
  // a descriptor opened by someone else meanwhile.
  if (close(fd) == 0 || errno == EINTR) return true;
  return false;
}

bool system_remove(const std::string& path) { return unlink(path.c_str()) == 0; }

bool system_is_regular_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool system_list_matching(const std::string& directory, std::string_view pattern,
                          std::vector<std::string>& names) {
  names.clear();
  DIR* const dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return false;
  const int dir_fd = dirfd(dir);
  int read_error = 0;
  for (;;) {
    // Only readdir's own errno tells a failed reading from the end of the directory.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      read_error = errno;
      break;
    }
    if (!dos_name_matches(entry->d_name, pattern)) continue;
    struct stat info {};
    if (fstatat(dir_fd, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (read_error != 0) {
    names.clear();
    errno = read_error;
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

std::string system_current_directory() {
  std::string path(256, '\0');
  for (;;) {
    if (getcwd(path.data(), path.size()) != nullptr) {
      path.resize(path.find('\0'));
      return path;
    }
    if (errno != ERANGE) return {};
    path.resize(path.size() * 2);
  }
}

int system_error_number(int error, int otherwise) {
  switch (error) {
    case ENOENT:
      return 53;  // file not found
    case ENOTDIR:
    case ELOOP:
      return 76;  // path not found
    case EACCES:
    case EPERM:
    case EISDIR:
      return 75;  // path/file access error
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return 70;  // permission denied: write-protected, shared or locked
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 61;  // disk full
    case EMFILE:
    case ENFILE:
      return 67;  // too many files
    case ENAMETOOLONG:
      return 64;  // bad file name
    case ENXIO:
    case ENODEV:
      return 68;  // device unavailable
    case ENOMEDIUM:
      return 71;  // disk not ready
    case EMEDIUMTYPE:
      return 72;  // disk media error
    case ESPIPE:
    case EOVERFLOW:
      return 63;  // bad record number: the position cannot be set
    case ENOMEM:
      return 7;  // out of memory
    case EIO:
      return 57;  // device I/O error
    default:
      return otherwise;
  }
}

}  // namespace ketra
