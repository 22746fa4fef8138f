// Writing blocks to a file on a thread of its own, so that the next block can be filled
// meanwhile: decompression and line-end conversion do not wait for the system's copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ketra {

class BackgroundWriter {
 public:
  // Two blocks of `block_size` bytes, written in turn to `fd`, which stays the caller's. The
  // threads and their blocks are made as the process's writers need them at the same time, kept
  // for the process and lent to one writer at a time; a writer that finds all that are kept
  // lent gets its own. When no thread can be had (or the call hook refuses it one),
  // every block is written by submit instead.
  BackgroundWriter(int fd, std::size_t block_size);
  // Waits for the write in hand, then gives the thread back (or ends its own).
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // The block to fill next.
  char* block();
  // Hands the first `size` bytes of block() over for writing. False, with the errno of the
  // failure in `error`, when a write handed over before has failed.
  bool submit(std::size_t size, int& error);
  // Waits until every byte handed over is written. False, with the errno, when a write failed.
  bool finish(int& error);

  // The thread with its blocks and the state of the write in hand; defined with the writer.
  class Engine;

 private:
  // An engine of the process while it is lent to this writer, else own_engine_.
  Engine* engine_ = nullptr;
  std::uint64_t generation_ = 0;  // the lender's generation when it was lent
  std::unique_ptr<Engine> own_engine_;
  bool borrowed_ = false;
};

}  // namespace ketra
