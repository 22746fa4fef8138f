// Test helper: the error number that a support operation raises.
#pragma once

#include "support/errors/error.h"

namespace ketra_test {

// The error number that `body` raises, 0 when it raises none.
template <typename Body>
int error_of(Body body) {
  try {
    body();
  } catch (const ketra::Failure& failure) {
    return failure.number;
  }
  return 0;
}

}  // namespace ketra_test
