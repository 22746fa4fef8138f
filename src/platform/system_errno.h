// An errno value as the system reported it, as a type of its own, so that it is never taken for
// one of the program's error numbers (platform/error_number.h) or the other way round.
#pragma once

namespace ketra {

struct SystemErrno {
  int value = 0;  // 0: no failure

  // Whether a failure is held.
  explicit operator bool() const { return value != 0; }
};

}  // namespace ketra
