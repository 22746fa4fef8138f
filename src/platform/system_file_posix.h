// The one system-file layer: files opened, read, written, copied, positioned, synced, closed,
// created, renamed and removed, and directories scanned. Every open, read, write, sync,
// truncation and rename asks the call hook (call_hook.h) first, and every removal tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/name_pattern.h"

namespace ketra {

// The access that an opening asks of the system.
enum class FileAccess { kReadOnly, kWriteOnly, kReadWrite };

// Every operation below retries a call that a signal interrupted. On failure it returns -1 or
// false with errno set.

// Opens the existing file `path`; never creates one. The descriptor, or -1: ENOENT for a missing
// file, ENOTDIR when a directory of the path is missing, EISDIR for a directory.
int system_open(const std::string& path, FileAccess access);
// As system_open, but a symbolic link under the name is not followed: ELOOP.
int system_open_not_through_link(const std::string& path, FileAccess access);
// Opens the file `path` as system_open_not_through_link does or, when it is missing, creates it
// empty (permissions 0666 less the umask) with the opening itself, so that no second opening can
// miss the new file; `created` says which, and on failure whether it was the creating that
// failed. A symbolic link under the name is never followed, to a file or to none: ELOOP, and
// nothing is made. ENOTDIR as for system_open when a directory of the path is missing. A file
// that another program creates meanwhile is opened as it is, and counts as created.
int system_open_or_create(const std::string& path, FileAccess access, bool& created);
// As system_open_or_create, but through a symbolic link under the name to a file that exists:
// for a file that people write and may keep elsewhere. A link to no file fails with ELOOP, and
// nothing is made where it points.
int system_open_or_create_through_link(const std::string& path, FileAccess access, bool& created);
// Creates `path` as an empty file (permissions 0666 less the umask) and closes it again. A file
// that already exists is left as it is; a symbolic link under the name is removed and the file
// made in its place, never at what the link names. False with errno set (ENOTDIR as for
// system_open).
bool system_create(const std::string& path);
// Opens a new, empty file `path` for writing, readable and writable by its owner only (0600): a
// regular file under that name is removed first (rather than shortened, so that the file system
// need not write out its replacement at the next commit), and so is a symbolic link, which is
// never followed; a device is opened as it is. The descriptor, or -1.
int system_open_new(const std::string& path);
// As system_open_new, but an empty regular file of the owner's, 0600 and under this name alone,
// is opened as it is rather than made anew, for a file that only its writer reads once it is
// written, such as a command's captured output.
int system_open_emptied(const std::string& path);
// A second descriptor of the open file `fd`, which was opened as `path`: it shares the file's
// position and its append mode, and the call hook takes it for the same file. The descriptor,
// or -1 with errno set.
int system_duplicate(int fd, const std::string& path);

// A new file without a name in `directory`, owner only, open for writing; -1 with errno where the
// file system makes no such file, and always while a call hook is installed (a test follows
// files by their names). It vanishes when closed, unless system_name_unnamed names it first.
int system_open_unnamed(const std::string& directory);
// Gives the unnamed file open on `fd` the name `path`, where no file may stand; false with
// errno when it cannot (a name there: EEXIST).
bool system_name_unnamed(int fd, const std::string& path);
// What a file is now, to tell whether it is still the one seen before: a file written again,
// cut, replaced or renamed over since differs in one of these.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file open on `fd`, or of the regular file `path` (not through a link).
std::optional<FileIdentity> system_identity(int fd);
std::optional<FileIdentity> system_identity_of_regular(const std::string& path);
// Free bytes of the file system that holds `path`, for a program that is not root; -1 when
// unknown.
std::int64_t system_free_bytes(const std::string& path);

// For system_read: read from the current position, and move it.
inline constexpr std::int64_t kCurrentPosition = -1;
// Reads up to `size` bytes, fewer only at the end of the file, from the current position or,
// without moving it, from byte `offset` on. The count, 0 at the end, or -1.
std::int64_t system_read(int fd, char* buffer, std::size_t size,
                         std::int64_t offset = kCurrentPosition);
// Writes all of `bytes` at the current position. False when the system refuses; a write that
// the disk takes only in part fails with ENOSPC.
bool system_write(int fd, std::string_view bytes);
// Moves up to `size` bytes from the current position of `in_fd` to that of `out_fd` inside the
// system, both positions carried along. The count, 0 at the end of the input, or -1: then the
// caller copies through system_read and system_write, which tell a read from a write failure.
// While a call hook is installed it always gives -1 (EXDEV), so that every byte passes it.
std::int64_t system_copy(int in_fd, int out_fd, std::size_t size);
// Sets the position to `offset` bytes from the start. False when refused.
bool system_seek(int fd, std::int64_t offset);
// Makes every later write on `fd` go to the end of the file as it then is (O_APPEND), so that
// bytes another program appended meanwhile are never written over. False when refused.
bool system_set_append(int fd);
// Sets the position to the end of the file. The new position, or -1.
std::int64_t system_seek_end(int fd);
// When the last byte of the file open on `fd` (for reading and writing) is `byte`, cuts it off.
// The file's length afterwards, or -1 when it cannot be read or cut.
std::int64_t system_cut_last_byte(int fd, char byte);
// Cuts the file to `size` bytes. False when refused.
bool system_truncate(int fd, std::int64_t size);
// The file's length in bytes as the system reports it, or -1.
std::int64_t system_size(int fd);
// Has the system put the file's data on the disk. Files that cannot be synchronised (devices,
// pipes) count as done.
bool system_sync(int fd);
// Puts the file or directory `path` on disk. 0, or the errno of the failure (ENOENT when it is
// gone).
int system_sync_path(const std::string& path);
// Releases the descriptor. False when the system reports a failure (a write it could not
// complete); the descriptor is released all the same.
bool system_close(int fd);

// Removes the file `path`. False when refused (ENOENT when there is none).
bool system_remove(const std::string& path);
// Removes `path` when it is a regular file or a symbolic link; devices, pipes and directories are
// left alone. Whether it succeeded is not reported.
void system_remove_file(const std::string& path);
// Gives the file `from` the name `to`, replacing a file of that name. False when refused.
bool system_rename(const std::string& from, const std::string& to);

// Makes `path` a new, empty directory of its own (permissions 0700): whatever lies under the
// name is removed first as system_remove_scratch_directory removes it, so that nothing in the
// directory leads out of it or is left from before. False with errno set when it cannot be had,
// and when what lay there cannot all be removed.
bool system_make_private_directory(const std::string& path);
// Removes what lies under the name `path`, never following a symbolic link: a link or a file is
// removed itself; a directory loses the files and links in it, then is removed too. A directory
// inside it is left, and so is it then. True when nothing is left under the name; false with
// errno set otherwise.
bool system_remove_scratch_directory(const std::string& path);

// Whether `path` names a directory, symbolic links followed.
bool system_is_directory(const std::string& path);
// Whether `path` names a regular file, symbolic links followed.
bool system_is_regular_file(const std::string& path);
// Whether `path` itself names a regular file (a symbolic link is not followed).
bool system_is_plain_file(const std::string& path);
// Whether `path` names something other than a directory (a symbolic link is not followed).
bool system_is_non_directory(const std::string& path);
// Whether `path` exists and is the very file open on `fd` (the same device and inode). A
// symbolic link under the name is not followed, and so is never that file: the files asked about
// are written anew, the link replaced, or refused for being one.
bool system_same_file(const std::string& path, int fd);

// The names of the regular files in `directory` ("" for the current one; else ending in "/")
// that `pattern` matches, in byte order; a symbolic link is never one of them, wherever it
// leads. False, with no names, when the directory cannot be opened or read. When `stop` is given
// and says so, the scan ends early with the names found so far.
bool system_list_matching(const std::string& directory, const NamePattern& pattern,
                          std::vector<std::string>& names, bool (*stop)() = nullptr);
// The absolute path of the current directory; empty, with errno set, when the system cannot
// give it.
std::string system_current_directory();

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

// Opens `path` to append to it: for reading and writing, created empty when missing, then
// positioned as system_position_for_append does; never through a symbolic link
// (system_open_or_create). `created`, when given, says whether the opening made the file, whose
// directory entry must then reach the disk too before its bytes count. The file's length then,
// or -1 with errno set (ELOOP for a link), `file` then not to be written.
std::int64_t system_open_for_append(const std::string& path, FileDescriptor& file,
                                    bool* created = nullptr);
// The appending of an open file, the part that system_open_for_append and the channels share:
// a last-byte end mark cut off (unless `cut_end_mark` is false), then every later write going to
// the end of the file as it then is (system_set_append). The file open on `fd` for reading and
// writing. Its length then, or -1 with errno set.
std::int64_t system_position_for_append(int fd, bool cut_end_mark = true);

// Reads the file open on `fd` from its current position to its end into `bytes`, which it
// replaces, through a block of its own (the string is never filled with zeros first). False,
// with errno set and `bytes` empty, when a read fails.
bool system_read_to_end(int fd, std::string& bytes);

}  // namespace ketra
