// The system-file layer on POSIX, each call passing the call hook.
#include "platform/system_file_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/call_hook.h"
#include "platform/end_mark.h"
#include "platform/file_release_posix.h"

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

// Every opening of a file goes through here: the hook first, then the system.
int open_path(const std::string& path, int flags, mode_t mode) {
  HookedCall call;
  if (const int error = call.at_path(SystemCall::kOpen, path)) {
    errno = error;
    return -1;
  }
  // What the call may change is told first, as it is: a test's power cut puts it back.
  if (call.hooked() && (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) {
    call.will_change(path);
  }
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    refine_missing(path);
    return -1;
  }
  call.opened(fd, path);
  return fd;
}

// Removes the name `path`; false with errno set when refused. `info`, the lstat of the name when
// the caller has it: a large regular file is held open across the removal and freed behind the
// work (file_release_posix.h).
bool remove_name(const std::string& path, const struct stat* info = nullptr) {
  HookedCall call;
  if (call.at_change()) call.will_change(path);
  int held = -1;
  if (info != nullptr && S_ISREG(info->st_mode) && info->st_size >= kReleaseBehindBytes) {
    held = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  const bool removed = unlink(path.c_str()) == 0;
  const int error = errno;
  if (removed) call.removed(path);
  if (held >= 0) {
    if (removed) {
      release_behind(held);
    } else {
      close(held);
    }
  }
  errno = error;
  return removed;
}

// Whether a directory entry is a regular file itself: a symbolic link is not followed, so that a
// link planted in a scanned directory never leads to a file elsewhere.
bool is_regular_entry(int directory_fd, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return fstatat(directory_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

// The next entry of `dir`, nullptr at its end. 0, or the errno of a failed reading: only
// readdir's own errno tells a failed reading from the end of the directory.
int next_entry(DIR* dir, const std::string& path, const dirent*& entry) {
  entry = nullptr;
  HookedCall call;
  if (const int error = call.at_path(SystemCall::kRead, path)) return error;
  errno = 0;
  entry = readdir(dir);
  return entry == nullptr ? errno : 0;
}

// Opens an existing file with `flags`; a directory is refused with EISDIR: it opens for reading
// on this system, but it is no file to read lines from. An opening for writing the system
// itself refuses with EISDIR, so only one for reading asks what it opened.
int open_existing(const std::string& path, int flags) {
  const int fd = open_path(path, flags, 0);
  if (fd < 0) return -1;
  if ((flags & O_ACCMODE) != O_RDONLY) return fd;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    system_close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

}  // namespace

int system_open(const std::string& path, FileAccess access) {
  return open_existing(path, open_flags(access));
}

int system_open_not_through_link(const std::string& path, FileAccess access) {
  return open_existing(path, open_flags(access) | O_NOFOLLOW);
}

namespace {

// system_open_or_create with `flags` (the access, with O_NOFOLLOW or without) in every opening.
int open_or_create(const std::string& path, int flags, bool& created) {
  created = false;
  const int fd = open_existing(path, flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  created = true;
  // Exclusive, so that the opening that makes the file is known to have made it.
  int made = open_path(path, flags | O_CREAT | O_EXCL, 0666);
  if (made < 0 && errno == EEXIST) {
    // Made meanwhile by another program (counted as new, its directory entry is put on disk
    // once more), or a symbolic link to a missing file. Never followed here, not even by the
    // opening that may go through a link: creating a link's target would make a file outside
    // the working directory, so such a link fails as one that is refused (ELOOP).
    made = open_path(path, flags | O_CREAT | O_NOFOLLOW, 0666);
  }
  return made;
}

}  // namespace

int system_open_or_create(const std::string& path, FileAccess access, bool& created) {
  return open_or_create(path, open_flags(access) | O_NOFOLLOW, created);
}

int system_open_or_create_through_link(const std::string& path, FileAccess access, bool& created) {
  return open_or_create(path, open_flags(access), created);
}

int system_duplicate(int fd, const std::string& path) {
  // The hook is not asked about the copy itself, only told of it: the calls it counts for a file
  // are the openings its owner makes.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (CallHook* const hook = installed_call_hook(); hook != nullptr && copy >= 0) {
    hook->opened(copy, path);
  }
  return copy;
}

bool system_create(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) remove_name(path);
  // No O_TRUNC: should the file have appeared in the meantime, it is never shortened; a link
  // put in its place meanwhile is not followed: the opening fails instead.
  const int fd = open_path(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0666);
  return fd >= 0 && system_close(fd);
}

int system_open_new(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
    remove_name(path, &info);
  }
  // Owner only: such a file may hold a copy of an archive that others were not to read. A link
  // put in its place meanwhile is not followed: the open fails instead.
  return open_path(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
}

int system_open_emptied(const std::string& path) {
  struct stat info {};
  // An empty file of the owner's alone, under no other name, is what system_open_new would
  // make: it is opened as it is, and the file system allocates and frees no inode for it.
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 &&
      info.st_nlink == 1 && info.st_uid == geteuid() && (info.st_mode & 07777) == 0600) {
    const int fd = open_path(path, O_WRONLY | O_TRUNC | O_NOFOLLOW, 0);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return system_open_new(path);
}

std::int64_t system_read(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  HookedCall call;
  if (const int error = call.at_descriptor(SystemCall::kRead, fd)) {
    errno = error;
    return -1;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = offset == kCurrentPosition
                          ? read(fd, buffer + done, size - done)
                          : pread(fd, buffer + done, size - done,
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

bool system_write(int fd, std::string_view bytes) {
  HookedCall call;
  if (const int error = call.at_descriptor(SystemCall::kWrite, fd)) {
    errno = error;
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Files removed a moment ago may still be giving their room back: once they have, the
      // write is tried again.
      if ((errno == ENOSPC || errno == EDQUOT) && wait_for_released_files()) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::int64_t system_copy(int in_fd, int out_fd, std::size_t size) {
  if (installed_call_hook() != nullptr) {
    errno = EXDEV;
    return -1;
  }
  for (;;) {
    const ssize_t n = copy_file_range(in_fd, nullptr, out_fd, nullptr, size, 0);
    if (n >= 0 || errno != EINTR) return static_cast<std::int64_t>(n);
  }
}

bool system_seek(int fd, std::int64_t offset) {
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool system_set_append(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_APPEND) == 0;
}

std::int64_t system_seek_end(int fd) { return static_cast<std::int64_t>(lseek(fd, 0, SEEK_END)); }

bool system_truncate(int fd, std::int64_t size) {
  HookedCall call;
  if (const int error = call.at_descriptor(SystemCall::kTruncate, fd)) {
    errno = error;
    return false;
  }
  int result;
  do {
    result = ftruncate(fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

std::int64_t system_cut_last_byte(int fd, char byte) {
  const std::int64_t size = system_size(fd);
  if (size <= 0) return size;
  char last = 0;
  const std::int64_t got = system_read(fd, &last, 1, size - 1);
  if (got < 0) return -1;
  if (got == 0 || last != byte) return size;
  return system_truncate(fd, size - 1) ? size - 1 : -1;
}

std::int64_t system_size(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool system_sync(int fd) {
  HookedCall call;
  if (const int error = call.at_descriptor(SystemCall::kSync, fd)) {
    errno = error;
    return false;
  }
  int result;
  do {
    result = fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    call.synced(fd);
    return true;
  }
  // EINVAL: the descriptor is a device or pipe without anything to synchronise.
  return errno == EINVAL || errno == EROFS;
}

int system_sync_path(const std::string& path) {
  const int fd = open_path(path, O_RDONLY, 0);
  if (fd < 0) return errno;
  const int result = system_sync(fd) ? 0 : errno;
  system_close(fd);
  return result;
}


bool system_close(int fd) {
  if (CallHook* const hook = installed_call_hook()) hook->closed(fd);
  // On Linux the descriptor is released even when close reports EINTR; closing again could hit
  // a descriptor opened by someone else meanwhile.
  return close(fd) == 0 || errno == EINTR;
}

bool system_remove(const std::string& path) {
  struct stat info {};
  return remove_name(path, lstat(path.c_str(), &info) == 0 ? &info : nullptr);
}

void system_remove_file(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
    remove_name(path, &info);
  }
}

int system_open_unnamed(const std::string& directory) {
  if (installed_call_hook() != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int fd;
  do {
    fd = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool system_name_unnamed(int fd, const std::string& path) {
  if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM) return false;
  // Without the capability that AT_EMPTY_PATH asks for, the descriptor is named through /proc.
  const std::string through = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, through.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

namespace {

FileIdentity identity_of(const struct stat& info) {
  constexpr std::int64_t kNsPerSecond = 1000000000;
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec,
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNsPerSecond + info.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> system_identity(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  return identity_of(info);
}

std::optional<FileIdentity> system_identity_of_regular(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return identity_of(info);
}

std::int64_t system_free_bytes(const std::string& path) {
  struct statvfs info {};
  if (statvfs(path.empty() ? "." : path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

bool system_rename(const std::string& from, const std::string& to) {
  HookedCall call;
  if (const int error = call.at_rename(from, to)) {
    errno = error;
    return false;
  }
  if (call.hooked()) {
    call.will_change(from);
    call.will_change(to);
  }
  const bool renamed = rename(from.c_str(), to.c_str()) == 0;
  if (renamed) call.renamed(from, to);
  return renamed;
}

bool system_make_private_directory(const std::string& path) {
  if (!system_remove_scratch_directory(path)) return false;
  HookedCall call;
  if (const int error = call.at_path(SystemCall::kMakeDirectory, path)) {
    errno = error;
    return false;
  }
  // Something made under the name meanwhile is not taken over: EEXIST.
  return mkdir(path.c_str(), 0700) == 0;
}

bool system_remove_scratch_directory(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return remove_name(path);
  // Opened without following a link, and emptied through the descriptor: a link put in its place
  // meanwhile never leads the removals elsewhere.
  HookedCall call;
  if (const int error = call.at_path(SystemCall::kOpen, path)) {
    errno = error;
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* const dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  std::vector<std::string> names;
  const dirent* entry = nullptr;
  int read_error = 0;
  while ((read_error = next_entry(dir, path, entry)) == 0 && entry != nullptr) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int error = read_error;
  for (const std::string& name : names) {
    struct stat entry_info {};
    if (fstatat(fd, name.c_str(), &entry_info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(entry_info.st_mode)) {
      error = ENOTEMPTY;
      continue;
    }
    const std::string entry_path = path + "/" + name;
    HookedCall removal;
    if (removal.at_change()) removal.will_change(entry_path);
    if (unlinkat(fd, name.c_str(), 0) != 0) {
      error = errno;
    } else {
      removal.removed(entry_path);
    }
  }
  closedir(dir);
  if (error != 0) {
    errno = error;
    return false;
  }
  return rmdir(path.c_str()) == 0 || errno == ENOENT;
}

bool system_is_directory(const std::string& path) { return is_directory(path); }

bool system_is_regular_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool system_is_plain_file(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool system_is_non_directory(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool system_same_file(const std::string& path, int fd) {
  struct stat named {};
  struct stat open_file {};
  if (lstat(path.c_str(), &named) != 0 || fstat(fd, &open_file) != 0) return false;
  return named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

bool system_list_matching(const std::string& directory, const NamePattern& pattern,
                          std::vector<std::string>& names, bool (*stop)()) {
  names.clear();
  const std::string path = directory.empty() ? std::string(".") : directory;
  HookedCall call;
  if (const int error = call.at_path(SystemCall::kOpen, path)) {
    errno = error;
    return false;
  }
  DIR* const dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  const dirent* entry = nullptr;
  int read_error = 0;
  while ((stop == nullptr || !stop()) && (read_error = next_entry(dir, path, entry)) == 0 &&
         entry != nullptr) {
    if (pattern.matches(entry->d_name) && is_regular_entry(dirfd(dir), *entry)) {
      names.emplace_back(entry->d_name);
    }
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

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) system_close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) system_close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return system_close(fd);
}

std::int64_t system_open_for_append(const std::string& path, FileDescriptor& file,
                                    bool* created) {
  bool made = false;
  file = FileDescriptor(system_open_or_create(path, FileAccess::kReadWrite, made));
  if (created != nullptr) *created = made;
  if (!file.valid()) return -1;
  return system_position_for_append(file.get());
}

std::int64_t system_position_for_append(int fd, bool cut_end_mark) {
  const std::int64_t size = cut_end_mark ? system_cut_last_byte(fd, kEndMark) : system_size(fd);
  if (size < 0 || !system_set_append(fd)) return -1;
  return size;
}

bool system_read_to_end(int fd, std::string& bytes) {
  bytes.clear();
  char block[64 * 1024];
  for (;;) {
    const std::int64_t got = system_read(fd, block, sizeof block);
    if (got < 0) {
      bytes.clear();
      return false;
    }
    bytes.append(block, static_cast<std::size_t>(got));
    // A short read is the end of the file: no further read is needed to find it.
    if (static_cast<std::size_t>(got) < sizeof block) return true;
  }
}

}  // namespace ketra
