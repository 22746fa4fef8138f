// State files read whole and cut back.
#include "support/files/whole_file.h"

#include <cerrno>

#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"
#include "support/files/name_resolution.h"
#include "support/runtime/error.h"

namespace ketra {
namespace {

constexpr std::size_t kReadBlockSize = std::size_t{256} << 10;

[[noreturn]] void raise_system_error(Here where) {
  raise_error(system_error_number(errno, kErrDeviceIo), where);
}

}  // namespace

bool read_whole_file(std::string_view name, std::string& bytes, Here where) {
  bytes.clear();
  FileDescriptor file(system_open(system_path(name, where), FileAccess::kReadOnly));
  if (!file.valid()) {
    if (errno == ENOENT) return false;
    raise_system_error(where);
  }
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kReadBlockSize);
    const std::int64_t got = system_read(file.get(), bytes.data() + had, kReadBlockSize);
    if (got < 0) {
      bytes.clear();
      raise_system_error(where);
    }
    bytes.resize(had + static_cast<std::size_t>(got));
    if (got == 0) return true;
  }
}

void cut_file(std::string_view name, std::int64_t length, Here where) {
  FileDescriptor file(system_open(system_path(name, where), FileAccess::kReadWrite));
  if (!file.valid()) raise_system_error(where);
  const std::int64_t size = system_size(file.get());
  if (size < 0) raise_system_error(where);
  if (size > length && !system_truncate(file.get(), length)) raise_system_error(where);
  if (!file.close()) raise_system_error(where);
}

}  // namespace ketra
