// DOS paths and the interpreter's wildcard search on POSIX.
#include "platform/dos_path_posix.h"

#include <algorithm>
#include <cerrno>

#include "platform/ascii_case.h"
#include "platform/name_pattern.h"
#include "platform/requests.h"
#include "platform/system_file_posix.h"

namespace ketra {

std::optional<std::string> dos_path_to_posix(std::string_view path) {
  std::string result;
  if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0])) {
    if (ascii_upper(path[0]) != 'C') return std::nullopt;
    path.remove_prefix(2);
    // "C:" alone and "C:name" have no separator after the drive, so one is supplied: they become
    // "/" and "/name". "C:\name" brings its own and must not get a second.
    if (path.empty() || (path[0] != '\\' && path[0] != '/')) result = "/";
  }
  result.append(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::optional<std::string> dos_path_in(std::string_view directory, std::string_view path) {
  std::optional<std::string> result = dos_path_to_posix(path);
  // Plain concatenation, hence the "/" that `directory` must end in. The test runs on the
  // converted path, so "C:name" counts as absolute and ignores `directory`, while an empty path
  // yields `directory` itself.
  if (result && !directory.empty() && !result->starts_with('/')) result->insert(0, directory);
  return result;
}

DosMatches dos_find_files(std::string_view pattern) {
  DosMatches matches;
  const std::optional<std::string> path = dos_path_to_posix(pattern);
  if (!path) {
    matches.error = ENOENT;
    return matches;
  }
  const std::size_t slash = path->rfind('/');
  const std::string_view last = slash == std::string::npos
                                    ? std::string_view(*path)
                                    : std::string_view(*path).substr(slash + 1);
  // A pattern that ends in a separator names the whole directory.
  const NamePattern name_pattern(last.empty() ? std::string_view("*.*") : last);
  if (slash != std::string::npos) matches.directory = path->substr(0, slash + 1);
  // A directory that cannot be read lists nothing.
  if (!system_list_matching(matches.directory, name_pattern, matches.names, break_requested)) {
    matches.error = errno;
  }
  return matches;
}

}  // namespace ketra
