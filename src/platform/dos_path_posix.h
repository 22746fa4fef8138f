// Paths as the program and its command interpreter spell them ("\" or "/" between directories,
// drive C:) turned into this system's file names, and the wildcard search of dir and del.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ketra {

// The system path for a DOS path: each "\" becomes "/", and a leading "C:" or "c:" stands for the
// root. Empty when the path names any other drive letter, which does not exist here.
std::optional<std::string> dos_path_to_posix(std::string_view path);

// As dos_path_to_posix, with a relative path taken inside `directory` (a system path, empty for
// the current directory, else ending in "/").
std::optional<std::string> dos_path_in(std::string_view directory, std::string_view path);

// The files that an interpreter pattern finds: the directory part as a system path prefix
// (empty, or ending in "/") and the matching names.
struct DosMatches {
  std::string directory;
  std::vector<std::string> names;
  int error = 0;  // 0, or the errno for a directory that could not be opened or read
};

// The regular files of the pattern's directory whose names match its last component, in byte
// order; symbolic links are left out. A missing or unreadable directory, or another drive
// (ENOENT), gives no names. Stops early, with the names found so far, when a break is requested.
DosMatches dos_find_files(std::string_view pattern);

}  // namespace ketra
