// Creating files whose directory entries must reach the disk, syncing files by name, cutting a
// file back.
#include "support/files/durable_file.h"

#include <cerrno>

#include "platform/system_error_posix.h"
#include "support/errors/error.h"

namespace ketra {

int create_durable_file(const std::string& path, FileAccess access, NewFile kind, bool& created) {
  created = false;
  if (kind == NewFile::kShared) return system_open_or_create(path, access, created);
  const int fd = system_open_not_through_link(path, access);
  if (fd >= 0 || errno != ENOENT) return fd;
  created = true;
  return system_open_new(path);
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int sync_new_entry(const std::string& path) { return system_sync_path(directory_of(path)); }

CallFailure sync_named_files(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // A file removed since it was written has nothing of ours left to keep.
    const int error = system_sync_path(name);
    if (error != 0 && error != ENOENT) return call_failure(name, error, kErrDeviceIo);
  }
  return {};
}

bool cut_to_length(const std::string& path, std::int64_t length, CutSync sync, Here where) {
  FileDescriptor file(system_open_not_through_link(path, FileAccess::kReadWrite));
  if (!file.valid()) {
    if (errno == ENOENT || errno == ELOOP) return false;
    raise_system_error(kErrPathFileAccess, path, where);
  }
  const std::int64_t size = system_size(file.get());
  if (size < 0) raise_system_error(kErrDeviceIo, path, where);
  if (size > length) {
    if (!system_truncate(file.get(), length)) raise_system_error(kErrDeviceIo, path, where);
    if (sync == CutSync::kSynced && !system_sync(file.get())) {
      raise_system_error(kErrDeviceIo, path, where);
    }
  }
  if (!file.close()) raise_system_error(kErrDeviceIo, path, where);
  return true;
}

}  // namespace ketra
