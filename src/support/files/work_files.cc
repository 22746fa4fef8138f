// The work files of an archive's handling, for any thread.
#include "support/files/work_files.h"

#include <cerrno>
#include <optional>

#include "platform/dos_path_posix.h"
#include "platform/system_file_posix.h"
#include "tools/file_append.h"

namespace ketra {
namespace {

// The system's name of a work file; a name on another drive gives "", which no file has.
std::string work_path(std::string_view name) { return dos_path_to_posix(name).value_or(""); }

}  // namespace

CommandOutcome work_file_read(std::string_view name, std::string& bytes) {
  bytes.clear();
  const std::string path = work_path(name);
  // A name on another drive arrives as "", so the open fails and the name is reported like that of
  // a missing file.
  const FileDescriptor file(system_open(path, FileAccess::kReadOnly));
  // No read is tried after a failed open, so `errno` is that of whichever call failed when
  // read_failure turns it into the outcome.
  if (!file.valid() || !system_read_to_end(file.get(), bytes)) return read_failure(errno, path);
  return CommandOutcome::kDone;
}

CallFailure work_file_create(std::string_view name) {
  const std::string path = work_path(name);
  if (system_create(path)) return {};
  return call_failure(path, kErrPathFileAccess);
}

CallFailure work_file_size(std::string_view name, std::int64_t& bytes) {
  // Set before the open, so that a failed open leaves -1 and 0 can only mean an empty file.
  bytes = -1;
  const std::string path = work_path(name);
  FileDescriptor file(system_open(path, FileAccess::kReadOnly));
  if (!file.valid()) return call_failure(path, kErrPathFileAccess);
  bytes = system_size(file.get());
  // The failure is built before `file` goes out of scope, while `errno` still belongs to
  // system_size.
  return bytes < 0 ? call_failure(path, kErrDeviceIo) : CallFailure{};
}

CommandOutcome work_file_append(std::string_view name, std::string_view bytes) {
  const std::optional<std::string> path = dos_path_to_posix(name);
  if (!path) return CommandOutcome::kIoError;
  return append_or_restore(*path,
                           [bytes, &path](int fd) {
                             // Empty `bytes` count as done without a write, but append_or_restore
                             // still handles the file around it.
                             return bytes.empty() || system_write(fd, bytes)
                                        ? CommandOutcome::kDone
                                        : write_failure(errno, *path);
                           })
      .outcome;
}

void work_file_remove(std::string_view name) {
  if (const std::optional<std::string> path = dos_path_to_posix(name)) system_remove_file(*path);
}

CallFailure work_file_rename(std::string_view from, std::string_view to) {
  const std::optional<std::string> from_path = dos_path_to_posix(from);
  const std::optional<std::string> to_path = dos_path_to_posix(to);
  // No system call has failed yet, so `errno` says nothing about a refused name and ENOENT is
  // passed in its place. Both names are checked before the rename, so one bad name leaves both
  // files alone.
  if (!from_path || !to_path) return call_failure(from, ENOENT, kErrFileNotFound);
  if (!system_rename(*from_path, *to_path)) return call_failure(*from_path, kErrPathFileAccess);
  return {};
}

CallFailure work_directory_make(std::string_view name) {
  const std::optional<std::string> path = dos_path_to_posix(name);
  // As in work_file_rename the cause is given outright, here with the error for a path rather than
  // a file.
  if (!path) return call_failure(name, ENOENT, kErrPathNotFound);
  if (!system_make_private_directory(*path)) return call_failure(*path, kErrPathFileAccess);
  return {};
}

CallFailure work_directory_remove(std::string_view name) {
  const std::optional<std::string> path = dos_path_to_posix(name);
  if (!path) return call_failure(name, ENOENT, kErrPathNotFound);
  if (!system_remove_scratch_directory(*path)) return call_failure(*path, kErrPathFileAccess);
  return {};
}

}  // namespace ketra
