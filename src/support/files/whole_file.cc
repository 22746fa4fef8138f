// State files read whole.
#include "support/files/whole_file.h"

#include <cerrno>

#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"
#include "support/files/name_resolution.h"
#include "support/runtime/error.h"

namespace ketra {
bool read_whole_file(std::string_view name, std::string& bytes, Here where) {
  bytes.clear();
  const FileDescriptor file(
      system_open_not_through_link(system_path(name, where), FileAccess::kReadOnly));
  if (!file.valid()) {
    if (errno == ENOENT) return false;
    raise_system_error(kErrPathFileAccess, where);
  }
  if (!system_read_to_end(file.get(), bytes)) raise_system_error(kErrDeviceIo, where);
  return true;
}

}  // namespace ketra
