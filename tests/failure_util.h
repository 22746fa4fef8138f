// Test helpers: the error number that a support operation raises, and how a failed check shows
// an error number.
#pragma once

#include <ostream>

#include "support/errors/error.h"

namespace ketra {

// An error number in a failed check's message: the number itself.
inline void PrintTo(ErrorNumber number, std::ostream* out) { *out << static_cast<int>(number); }

}  // namespace ketra

namespace ketra_test {

// The error number that `body` raises, kErrNone when it raises none.
template <typename Body>
ketra::ErrorNumber error_of(Body body) {
  try {
    body();
  } catch (const ketra::Failure& failure) {
    return failure.number;
  }
  return ketra::kErrNone;
}

}  // namespace ketra_test
