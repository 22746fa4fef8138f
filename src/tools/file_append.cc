// Appending to a file that is put back when the addition does not go in whole.
#include "tools/file_append.h"

#include <cerrno>
#include <cstdint>

#include "platform/system_file_posix.h"

namespace ketra {

AppendOutcome append_or_restore(const std::string& path, const AppendWriter& write_addition) {
  FileDescriptor file;
  const std::int64_t earlier_size = system_open_for_append(path, file);
  if (earlier_size < 0) return {write_failure(errno, path), false};
  const CommandOutcome outcome = write_addition(file.get());
  if (outcome != CommandOutcome::kDone) {
    [[maybe_unused]] const bool cut = system_truncate(file.get(), earlier_size);
    return {outcome, true};
  }
  return {file.close() ? CommandOutcome::kDone : write_failure(errno, path), true};
}

}  // namespace ketra
