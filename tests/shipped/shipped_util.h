// Test helpers for what ships besides the binary: the examples and the man page as the build
// configured them (their paths filled in), and small text and script helpers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "run_util.h"

namespace ketra_test {

// The configured man page and examples of this build tree (doc/, examples/).
inline const std::filesystem::path kConfigured = KETRA_CONFIGURED_DIR;

// `text` with every `from` replaced by `to`.
inline std::string replace_all(std::string_view text, std::string_view from,
                               std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(from, at);
    if (found == std::string_view::npos) return out.append(text.substr(at));
    out.append(text.substr(at, found - at)).append(to);
    at = found + from.size();
  }
}

// Writes an executable shell script.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace ketra_test
