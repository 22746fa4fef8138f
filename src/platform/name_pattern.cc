// Name patterns matched with fnmatch.
#include "platform/name_pattern.h"

#include <fnmatch.h>

namespace ketra {
namespace {

// The fnmatch form of a pattern: "[" and "\" would open a bracket expression or escape the next
// character there; in these patterns they stand for themselves.
std::string fnmatch_form(std::string_view pattern) {
  std::string form;
  form.reserve(pattern.size() + 4);
  for (const char c : pattern) {
    if (c == '[' || c == '\\') form += '\\';
    form += c;
  }
  return form;
}

}  // namespace

bool has_wildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

NamePattern::NamePattern(std::string_view pattern) : whole_(fnmatch_form(pattern)) {
  if (pattern.ends_with(".*")) {
    stem_ = fnmatch_form(pattern.substr(0, pattern.size() - 2));
    has_stem_ = true;
  }
}

bool NamePattern::matches(const char* name) const {
  // The program never sets a locale, so FNM_CASEFOLD folds the letters a to z alone.
  if (fnmatch(whole_.c_str(), name, FNM_CASEFOLD) == 0) return true;
  return has_stem_ && fnmatch(stem_.c_str(), name, FNM_CASEFOLD) == 0;
}

}  // namespace ketra
