// Deleting files, with or without wildcards.
#include "support/files/file_deletion.h"

#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/name_pattern.h"
#include "platform/system_file_posix.h"
#include "support/files/channel.h"
#include "support/files/name_resolution.h"
#include "support/errors/error.h"

namespace ketra {

void delete_file(std::string_view name, Here where) {
  const Text full = resolve_name(name, true, where);
  const std::string path = system_path(name, where);
  const std::size_t slash = path.find_last_of('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string last = path.substr(directory.size());
  const Text full_directory = full.substr(0, full.find_last_of('\\') + 1);

  std::vector<std::string> names;
  if (has_wildcards(last)) {
    // A directory that cannot be read holds no file that matches.
    system_list_matching(directory, NamePattern(last), names);
  } else if (!last.empty() && system_is_regular_file(path)) {
    // Without wildcards the name is taken as spelt: on this system case tells files apart.
    names.push_back(last);
  }
  if (names.empty()) raise_error(kErrFileNotFound, where);

  Text resolved;
  for (const std::string& found : names) {
    resolved = full_directory;
    for (const char c : found) resolved += ascii_upper(c);
    if (channel_holds_file(resolved)) raise_error(kErrFileAlreadyOpen, where);
    if (!system_remove(directory + found)) {
      raise_system_error(kErrFileNotFound, directory + found, where);
    }
  }
}

}  // namespace ketra
