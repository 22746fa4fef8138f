// What a channel asks of the one who keeps its file recoverable: a guarded channel tells its
// guard before the first byte of each transaction goes to its file, and asks it before bytes
// waiting in its buffer are written. The channels know nothing else of transactions; the guard
// says when one begins (channels_note_again).
#pragma once

#include <cstdint>
#include <string>

#include "platform/error_number.h"
#include "support/text/text.h"

namespace ketra {

class WriteGuard {
 public:
  // Before the transaction in hand first writes to the guarded file `path` (as the system is
  // given it), which holds `length` bytes, the bytes waiting in the channel's buffer counted.
  // Raises the failure of keeping that length.
  virtual void before_first_write(const std::string& path, std::int64_t length, Here where) = 0;
  // Before a guarded file's waiting bytes are written: kErrNone, or the error number that keeps
  // them from the file. Called on the program's own thread.
  virtual ErrorNumber before_flush() = 0;

 protected:
  ~WriteGuard() = default;
};

}  // namespace ketra
