// The choice of byte compares for mark_bytes.
#include "support/text/byte_marks.h"

namespace ketra {
namespace {

ByteSearch g_byte_search = ByteSearch::kWidest;

// Whether the processor has the 32-byte compares, asked once.
bool wide_compares_available() {
#if defined(__x86_64__)
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

}  // namespace

void set_byte_search(ByteSearch search) { g_byte_search = search; }

bool wide_byte_search() {
  return g_byte_search == ByteSearch::kWidest && wide_compares_available();
}

}  // namespace ketra
