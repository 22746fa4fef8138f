// Descriptor-level file work for the built-in commands: descriptors closed by scope, whole reads
// and writes with short transfers retried, and the texts that the commands print for a failure.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace ketra {

// An open file descriptor, closed when the value goes out of scope.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // The descriptor number, -1 when none is open.
  int get() const { return fd_; }
  // Whether a descriptor is open.
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor now. False, with errno set, when the close reports a failure (a write
  // that the system could not complete).
  bool close();

 private:
  int fd_ = -1;
};

// Opens `path` for reading. Invalid, with errno set, on failure; a directory counts as a failure
// (EISDIR).
FileDescriptor open_for_reading(const std::string& path);
// Creates `path`, or empties it when it exists, for writing. Invalid, with errno set, on failure.
FileDescriptor open_for_writing(const std::string& path);

// Reads up to `size` bytes, fewer only at the end of the file. -1, with errno set, on failure.
ssize_t read_fully(int fd, char* buffer, std::size_t size);
// Writes all of `bytes`. False, with errno set, on failure.
bool write_fully(int fd, std::string_view bytes);

// Removes `path` when it is a regular file or a symbolic link; devices, pipes and directories are
// left alone. Whether it succeeded is not reported.
void remove_file(const std::string& path);

// Whether `path` exists and is the very file open on `fd` (the same device and inode).
bool names_open_file(const std::string& path, int fd);

// A short English text for a system error number, as command-line tools print it; fixed texts,
// independent of the locale.
std::string_view system_error_text(int error);

}  // namespace ketra
