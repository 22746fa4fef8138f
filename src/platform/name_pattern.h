// File-name patterns as the command interpreter and the channels spell them: "*" and "?" as
// wildcards, letters a to z matched without regard to case, every other character literal.
#pragma once

#include <string>
#include <string_view>

namespace ketra {

// Whether `text` holds a wildcard, "*" or "?".
bool has_wildcards(std::string_view text);

// One pattern, made ready once for matching many names.
class NamePattern {
 public:
  // A pattern ending in ".*" also matches the names that match the part before it, so "*.*"
  // matches every name, with an extension or without.
  explicit NamePattern(std::string_view pattern);

  // Whether `name` (NUL-terminated) matches: "*" stands for any run of characters, "?" for
  // exactly one; only the letters a to z fold.
  bool matches(const char* name) const;

 private:
  std::string whole_;  // the pattern with every other special character of fnmatch escaped
  std::string stem_;   // the same without a final ".*"
  bool has_stem_ = false;
};

}  // namespace ketra
