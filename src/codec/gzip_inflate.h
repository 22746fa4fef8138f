// Inflating gzip data with ISA-L: every member of a stream, read from one file and written to
// another, checked as zlib checks it.
#pragma once

#include <cstddef>

namespace ketra {

// ISA-L's inflate state for one gzip stream: its window, its decoding tables and the state
// proper (about 86 KiB), with the few bytes read ahead that it gives back, rounded up.
inline constexpr std::size_t kInflateStateBytes = std::size_t{96} << 10;

enum class InflateOutcome {
  kComplete,         // every member decompressed, nothing after the last one
  kTrailingGarbage,  // complete, followed by bytes that do not begin a member; they are ignored
  kNotGzip,          // the input does not begin with a gzip member
  kTruncated,        // a member began and the input ended before it was complete
  kCorrupt,          // a member holds data that does not decompress, or fails its check
  kReadFailed,       // the system could not read the input
  kWriteFailed,      // the system could not write the output
  kInterrupted,      // a break was requested
};

// Is shown each block of decompressed bytes, in order, before it is written; what it is shown of
// an input that turns out damaged is not the input's data. The bytes shown stay as they are until
// the next take returns or done is called, so that the tap may go on reading them meanwhile on a
// thread of its own.
class InflateTap {
 public:
  virtual void take(const char* bytes, std::size_t size) = 0;
  // No block follows, whatever the outcome: the tap is done with the bytes shown, which the
  // decompression lets go once this returns.
  virtual void done() = 0;

 protected:
  ~InflateTap() = default;
};

// Decompresses every gzip member read from `in_fd` into `out_fd`, moving `block_size` bytes (two
// at least) at a time, and says how it ended. For kReadFailed and kWriteFailed, `error` holds the
// errno. `tap`, when given, is shown the bytes as they are written.
InflateOutcome gzip_inflate(int in_fd, int out_fd, std::size_t block_size, int& error,
                            InflateTap* tap = nullptr);

}  // namespace ketra
