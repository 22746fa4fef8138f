// Test helper: every choice of byte compares in turn, the default restored afterwards.
#pragma once

#include <initializer_list>

#include "support/text/byte_marks.h"

namespace ketra_test {

// The choices of byte compares that a comparison runs with.
inline constexpr std::initializer_list<ketra::ByteSearch> kByteSearches = {
    ketra::ByteSearch::kWidest, ketra::ByteSearch::kBaseline};

// A name for messages.
inline const char* byte_search_name(ketra::ByteSearch search) {
  return search == ketra::ByteSearch::kWidest ? "widest" : "baseline";
}

// Chooses `search` while it lives; the widest compares again afterwards.
class ByteSearchScope {
 public:
  explicit ByteSearchScope(ketra::ByteSearch search) { ketra::set_byte_search(search); }
  ~ByteSearchScope() { ketra::set_byte_search(ketra::ByteSearch::kWidest); }
  ByteSearchScope(const ByteSearchScope&) = delete;
  ByteSearchScope& operator=(const ByteSearchScope&) = delete;
};

}  // namespace ketra_test
