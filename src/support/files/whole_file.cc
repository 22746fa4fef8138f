// State files read whole and cut back.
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
    if (errno == ENOENT) return false;
    raise_system_error(kErrPathFileAccess, path, where);
  }
  if (!system_read_to_end(file.get(), bytes)) raise_system_error(kErrDeviceIo, path, where);
  return true;
}

void cut_file(std::string_view name, std::int64_t length, Here where) {
  const std::string path = system_path(name, where);
  FileDescriptor file(system_open_not_through_link(path, FileAccess::kReadWrite));
  if (!file.valid()) raise_system_error(kErrDeviceIo, path, where);
  const std::int64_t size = system_size(file.get());
  if (size < 0) raise_system_error(kErrDeviceIo, path, where);
  if (size > length && !system_truncate(file.get(), length)) {
    raise_system_error(kErrDeviceIo, path, where);
  }
  if (!file.close()) raise_system_error(kErrDeviceIo, path, where);
}

}  // namespace ketra
