// The system-file layer under the file channels: descriptors opened, read, written, positioned
// and closed, files created and removed, wildcard listing, and system errors as error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ketra {

// The access that an opening asks of the system.
enum class FileAccess { kReadOnly, kWriteOnly, kReadWrite };

// Every operation below retries a call that a signal interrupted. On failure it returns -1 or
// false with errno set.

// Opens the existing file `path`; never creates one. The descriptor, or -1: ENOENT for a missing
// file, ENOTDIR when a directory of the path is missing, EISDIR for a directory.
int system_open(const std::string& path, FileAccess access);
// Creates `path` as an empty file (permissions 0666 less the umask) and closes it again. A file
// that already exists is left as it is. False with errno set (ENOTDIR as for system_open).
bool system_create(const std::string& path);
// Reads up to `size` bytes at the current position in one call (fewer when the system has fewer
// at hand). The count, 0 at the end of the file, or -1.
std::int64_t system_read(int fd, char* buffer, std::size_t size);
// Reads up to `size` bytes from byte `offset` on without moving the position, fewer only at the
// end of the file. The count, or -1.
std::int64_t system_read_at(int fd, char* buffer, std::size_t size, std::int64_t offset);
// Writes all `size` bytes at the current position. False when the system refuses; a write that
// the disk takes only in part fails with ENOSPC.
bool system_write(int fd, const char* data, std::size_t size);
// Sets the position to `offset` bytes from the start. False when refused.
bool system_seek(int fd, std::int64_t offset);
// The file's length in bytes as the system reports it, or -1.
std::int64_t system_size(int fd);
// Has the system put the file's data on the disk. Files that cannot be synchronised (devices,
// pipes) count as done.
bool system_sync(int fd);
// Puts the file or directory `path` on disk. 0, or the errno of the failure (ENOENT when it is
// gone).
int system_sync_path(const std::string& path);
// Starts writing the file's changed pages to disk without waiting for them, so that a later
// system_sync has little left to wait for. Failures are left to that sync to report.
void system_start_writeback(int fd);
// Releases the descriptor. False when the system reports a failure (a write it could not
// complete); the descriptor is released all the same.
bool system_close(int fd);
// Removes the file `path`. False when refused.
bool system_remove(const std::string& path);
// Whether `path` names a regular file, symbolic links followed.
bool system_is_regular_file(const std::string& path);
// The names of the regular files (symbolic links followed) in `directory` ("" for the current
// one) that match `pattern`, "*" and "?" as wildcards, letters without regard to case, in byte
// order. False when the directory cannot be read.
bool system_list_matching(const std::string& directory, std::string_view pattern,
                          std::vector<std::string>& names);
// The absolute path of the current directory; empty, with errno set, when the system cannot
// give it.
std::string system_current_directory();

// Error numbers by the meaning of a system error: missing file 53, missing directory 76, access
// denied 75, read-only file system 70, no space 61, too many open files 67, name too long 64,
// I/O error 57, and a few more; `otherwise` for every error the table does not name.
int system_error_number(int error, int otherwise);

}  // namespace ketra
