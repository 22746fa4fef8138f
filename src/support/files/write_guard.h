// What a channel asks of the one who keeps its file recoverable: a guarded channel tells its
// guard before the first byte of each transaction goes to its file, measures the file through
// it, offers it the bytes waiting in its buffer before writing them itself, and names to it the
// files it wrote and made (written_files), which the guard puts on disk before a transaction
// counts. The channels know nothing else of transactions; the guard says when one begins
// (channels_note_again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/errors/error.h"
#include "support/files/written_files.h"
#include "support/text/text.h"

namespace ketra {

class WriteGuard {
 public:
  // Before the transaction in hand first writes to the guarded file `path` (as the system is
  // given it), which holds `length` bytes, the bytes waiting in the channel's buffer counted.
  // Raises the failure of keeping that length.
  virtual void before_first_write(const std::string& path, std::int64_t length, Here where) = 0;
  // The length of the guarded file `path` open on `fd`, the bytes the guard took from its
  // channels and has not written yet counted; -1 with errno set when the system cannot tell.
  virtual std::int64_t file_length(int fd, const std::string& path) = 0;
  // Whether the guard holds bytes taken for the guarded file `path` that it has not written yet.
  virtual bool holds_bytes(const std::string& path) = 0;
  // The first `count` bytes of `buffer` (of kChannelBufferSize bytes) wait for the guarded file
  // `path` open on `fd`: the guard may take them, to write them itself later, and then hands
  // back a buffer of the same size in their place and sets `taken`. No failure, or the failure
  // that keeps them from the file, for the place `where`.
  virtual CallFailure take_waiting(int fd, const std::string& path, std::unique_ptr<char[]>& buffer,
                                   std::size_t count, Here where, bool& taken) = 0;
  // Before a guarded file's waiting bytes that the guard did not take are written: no failure,
  // or the failure that keeps them from the file. Called on the program's own thread.
  virtual CallFailure before_flush() = 0;
  // Where the guarded channels name the files they wrote (when closed, or when their bytes are
  // written out for the guard: flush_guarded_channels) and the files they made. Called on the
  // program's own thread.
  virtual WrittenFiles& written_files() = 0;

 protected:
  ~WriteGuard() = default;
};

}  // namespace ketra
