// Creating files whose directory entries must reach the disk, and syncing files by name.
#include "support/files/durable_file.h"

#include <cerrno>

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

CallFailure sync_named_files(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // A file removed since it was written has nothing of ours left to keep.
    const int error = system_sync_path(name);
    if (error != 0 && error != ENOENT) return call_failure(name, error, kErrDeviceIo);
  }
  return {};
}

}  // namespace ketra
