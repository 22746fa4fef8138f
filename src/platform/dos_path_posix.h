// Paths as the command interpreter spells them ("\" or "/" between directories, drive C:) turned
// into this system's file names, and the wildcard search of its dir and del commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ketra {

// The system path for an interpreter path: each "\" becomes "/", and a leading "C:" or "c:"
// stands for the root. Empty when the path names any other drive, which does not exist here.
std::optional<std::string> dos_path_to_posix(std::string_view path);

// Whether `text` holds a wildcard, "*" or "?".
bool dos_has_wildcards(std::string_view text);

// Whether `name` matches `pattern`: "*" stands for any run of characters, "?" for exactly one,
// letters match without regard to case. A pattern ending in ".*" also matches the names that
// match the part before it, so "*.*" matches every name, with an extension or without.
bool dos_name_matches(std::string_view name, std::string_view pattern);

// The files that an interpreter pattern finds: the directory part as a system path prefix
// (empty, or ending in "/") and the matching names.
struct DosMatches {
  std::string directory;
  std::vector<std::string> names;
};

// The regular files (symbolic links followed) of the pattern's directory whose names match its
// last component, in byte order. A missing or unreadable directory, or another drive, gives no
// names. Stops early, with the names found so far, when a break is requested.
DosMatches dos_find_files(std::string_view pattern);

}  // namespace ketra
