// The work files of an archive's handling, for any thread.
#include "support/files/work_files.h"

#include <cerrno>
#include <optional>

#include "platform/dos_path_posix.h"
#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"
#include "tools/file_append.h"

namespace ketra {
namespace {

// The system's name of a work file; a name on another drive gives "", which no file has.
std::string work_path(std::string_view name) { return dos_path_to_posix(name).value_or(""); }

}  // namespace

SystemErrno work_file_read(std::string_view name, std::string& bytes) {
  bytes.clear();
  const FileDescriptor file(system_open(work_path(name), FileAccess::kReadOnly));
  if (!file.valid() || !system_read_to_end(file.get(), bytes)) return {errno};
  return {};
}

ErrorNumber work_file_create(std::string_view name) {
  if (system_create(work_path(name))) return kErrNone;
  return system_error_number(errno, kErrPathFileAccess);
}

ErrorNumber work_file_size(std::string_view name, std::int64_t& bytes) {
  bytes = -1;
  FileDescriptor file(system_open(work_path(name), FileAccess::kReadOnly));
  if (!file.valid()) return system_error_number(errno, kErrPathFileAccess);
  bytes = system_size(file.get());
  return bytes < 0 ? kErrDeviceIo : kErrNone;
}

CommandOutcome work_file_append(std::string_view name, std::string_view bytes) {
  const std::optional<std::string> path = dos_path_to_posix(name);
  if (!path) return CommandOutcome::kIoError;
  return append_or_restore(*path,
                           [bytes](int fd) {
                             return bytes.empty() || system_write(fd, bytes) ? CommandOutcome::kDone
                                                                             : write_failure(errno);
                           })
      .outcome;
}

void work_file_remove(std::string_view name) {
  if (const std::optional<std::string> path = dos_path_to_posix(name)) system_remove_file(*path);
}

SystemErrno work_file_rename(std::string_view from, std::string_view to) {
  const std::optional<std::string> from_path = dos_path_to_posix(from);
  const std::optional<std::string> to_path = dos_path_to_posix(to);
  if (!from_path || !to_path) return {ENOENT};
  if (!system_rename(*from_path, *to_path)) return {errno};
  return {};
}

SystemErrno work_directory_make(std::string_view name) {
  const std::optional<std::string> path = dos_path_to_posix(name);
  if (!path) return {ENOENT};
  if (!system_make_private_directory(*path)) return {errno};
  return {};
}

SystemErrno work_directory_remove(std::string_view name) {
  const std::optional<std::string> path = dos_path_to_posix(name);
  if (!path) return {ENOENT};
  if (!system_remove_scratch_directory(*path)) return {errno};
  return {};
}

}  // namespace ketra
