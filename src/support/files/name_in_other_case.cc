// A file of the current directory found under its name in another letter case.
#include "support/files/name_in_other_case.h"

#include <string>
#include <vector>

#include "platform/name_pattern.h"
#include "platform/system_file_posix.h"

namespace ketra {

Text name_in_other_case(std::string_view name) {
  const std::string path(name);
  if (has_wildcards(name) || system_is_directory(path) || system_is_non_directory(path)) {
    return Text(name);
  }
  // Only letters fold in a pattern without wildcards, so the matches are the other spellings.
  std::vector<std::string> names;
  if (!system_list_matching("", NamePattern(name), names) || names.size() != 1) return Text(name);
  return Text(names.front());
}

}  // namespace ketra
