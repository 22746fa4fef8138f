// Name resolution: file names as the program spells them turned into the full upper-case name
// that identifies a file among the open channels, and into the path that the system is given.
#include "support/files/name_resolution.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/dos_path_posix.h"
#include "platform/system_file_posix.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

// The system allows a full name this long; the DOS limit of 129 would refuse many ordinary
// working directories.
constexpr std::size_t kMaxFullName = 4096;

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_forbidden(char c) {
  if (static_cast<unsigned char>(c) < 32) return true;
  return std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

bool is_wildcard(char c) { return c == '*' || c == '?'; }

// The drive of `name` when it starts with one ("C:"), removed from `name`; only C exists.
bool take_drive(std::string_view& name, Here where) {
  if (name.size() < 2 || name[1] != ':') return false;
  if (ascii_upper(name[0]) != 'C') raise_error(kErrDeviceUnavailable, where);
  name.remove_prefix(2);
  return true;
}

// Adds the components of `path` to `parts`, resolving "." and "..". `checked` applies the
// character rules, which hold for the name the program gives but not for the current directory
// that the system supplies.
void add_components(std::string_view path, bool checked, bool wildcards,
                    std::vector<std::string>& parts, Here where) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    const bool last = end == path.size();
    if (part == "..") {
      if (parts.empty()) raise_error(kErrBadFileName, where);
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      std::string folded;
      folded.reserve(part.size());
      for (const char c : part) {
        if (checked && (is_forbidden(c) || (is_wildcard(c) && !(wildcards && last)))) {
          raise_error(kErrBadFileName, where);
        }
        folded += ascii_upper(c);
      }
      parts.push_back(std::move(folded));
    }
    start = end + 1;
  }
}

}  // namespace

Text resolve_name(std::string_view name, bool wildcards, Here where) {
  // After "C:" the name starts at the root, as system_path has it.
  const bool from_root = take_drive(name, where) || (!name.empty() && is_separator(name.front()));
  std::vector<std::string> parts;
  if (!from_root) {
    const std::string current = system_current_directory();
    if (current.empty()) raise_error(kErrDeviceUnavailable, where);
    add_components(current, false, false, parts, where);
  }
  add_components(name, true, wildcards, parts, where);

  Text full = "C:";
  for (const std::string& part : parts) {
    full += '\\';
    full += part;
  }
  if (parts.empty()) full += '\\';
  if (full.size() > kMaxFullName) raise_error(kErrBadFileName, where);
  return full;
}

std::string system_path(std::string_view name, Here where) {
  // Every drive but C is refused first, as for the full name, so the translation gives a path.
  std::string_view rest = name;
  take_drive(rest, where);
  return *dos_path_to_posix(name);
}

}  // namespace ketra
