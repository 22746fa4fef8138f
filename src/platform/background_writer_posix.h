// Writing blocks to a file on a thread of its own, so that the next block can be filled
// meanwhile: decompression and line-end conversion do not wait for the system's copying.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace ketra {

class BackgroundWriter {
 public:
  // Two blocks of `block_size` bytes, written in turn to `fd`, which stays the caller's. When
  // no thread can be had (or a fault refuses it one), every block is written by submit instead.
  BackgroundWriter(int fd, std::size_t block_size);
  // Waits for the write in hand, then ends the thread.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // The block to fill next.
  char* block() { return blocks_[current_].get(); }
  // Hands the first `size` bytes of block() over for writing. False, with the errno of the
  // failure in `error`, when a write handed over before has failed.
  bool submit(std::size_t size, int& error);
  // Waits until every byte handed over is written. False, with the errno, when a write failed.
  bool finish(int& error);

 private:
  void run();
  void wait_until_idle(std::unique_lock<std::mutex>& lock);

  const int fd_;
  std::unique_ptr<char[]> blocks_[2];
  int current_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  const char* pending_ = nullptr;
  std::size_t pending_size_ = 0;
  int failure_ = 0;
  bool stopping_ = false;
  bool threaded_ = false;
  std::thread thread_;
};

}  // namespace ketra
