// State files read whole.
#include "support/files/whole_file.h"

#include <cerrno>

#include "platform/system_file_posix.h"
#include "support/errors/error.h"
#include "support/files/name_resolution.h"

namespace ketra {
bool read_whole_file(std::string_view name, std::string& bytes, Here where) {
  bytes.clear();
  const std::string path = system_path(name, where);
  const FileDescriptor file(system_open_not_through_link(path, FileAccess::kReadOnly));
  if (!file.valid()) {
    // An empty file gives true with no bytes, so only the result tells it from a missing one.
    // `errno` is still that of the open here, and any other refusal raises.
    if (errno == ENOENT) return false;
    raise_system_error(kErrPathFileAccess, path, where);
  }
  if (!system_read_to_end(file.get(), bytes)) raise_system_error(kErrDeviceIo, path, where);
  return true;
}

}  // namespace ketra
