// Interpreter paths and wildcard search on POSIX.
#include "platform/dos_path_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/ascii_case.h"
#include "platform/requests.h"

namespace ketra {
namespace {

bool is_drive_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The usual greedy match with one step back to the last "*": linear in practice, never
// exponential.
bool glob_matches(std::string_view name, std::string_view pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
      ++n;
      ++p;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_regular_file_at(int directory_fd, const char* name) {
  struct stat info {};
  return fstatat(directory_fd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::string> dos_path_to_posix(std::string_view path) {
  std::string result;
  if (path.size() >= 2 && path[1] == ':' && is_drive_letter(path[0])) {
    if (ascii_upper(path[0]) != 'C') return std::nullopt;
    path.remove_prefix(2);
    if (path.empty() || (path[0] != '\\' && path[0] != '/')) result = "/";
  }
  result.append(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

bool dos_has_wildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool dos_name_matches(std::string_view name, std::string_view pattern) {
  if (glob_matches(name, pattern)) return true;
  return pattern.ends_with(".*") && glob_matches(name, pattern.substr(0, pattern.size() - 2));
}

DosMatches dos_find_files(std::string_view pattern) {
  DosMatches matches;
  const std::optional<std::string> path = dos_path_to_posix(pattern);
  if (!path) return matches;
  const std::size_t slash = path->rfind('/');
  const std::string_view last = slash == std::string::npos
                                    ? std::string_view(*path)
                                    : std::string_view(*path).substr(slash + 1);
  // A pattern that ends in a separator names the whole directory.
  const std::string_view name_pattern = last.empty() ? std::string_view("*.*") : last;
  if (slash != std::string::npos) matches.directory = path->substr(0, slash + 1);

  DIR* const directory = opendir(matches.directory.empty() ? "." : matches.directory.c_str());
  if (directory == nullptr) return matches;
  const int directory_fd = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    if (break_requested()) break;
    const std::string_view name = entry->d_name;
    if (!dos_name_matches(name, name_pattern)) continue;
    const bool regular =
        entry->d_type == DT_REG ||
        (entry->d_type != DT_DIR && is_regular_file_at(directory_fd, entry->d_name));
    if (!regular) continue;
    matches.names.emplace_back(name);
  }
  closedir(directory);
  std::sort(matches.names.begin(), matches.names.end());
  return matches;
}

}  // namespace ketra
