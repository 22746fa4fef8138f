// Writing blocks on a thread of its own.
#include "platform/background_writer_posix.h"

#include <cerrno>
#include <string_view>

#include "platform/file_io_posix.h"

namespace ketra {

BackgroundWriter::BackgroundWriter(int fd, std::size_t block_size)
    : fd_(fd),
      blocks_{std::make_unique<char[]>(block_size), std::make_unique<char[]>(block_size)},
      thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
  {
    std::unique_lock lock(mutex_);
    wait_until_idle(lock);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundWriter::wait_until_idle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return pending_ == nullptr; });
}

bool BackgroundWriter::submit(std::size_t size, int& error) {
  {
    std::unique_lock lock(mutex_);
    wait_until_idle(lock);
    if (failure_ != 0) {
      error = failure_;
      return false;
    }
    if (size == 0) return true;
    pending_ = blocks_[current_].get();
    pending_size_ = size;
  }
  changed_.notify_all();
  current_ = 1 - current_;
  return true;
}

bool BackgroundWriter::finish(int& error) {
  std::unique_lock lock(mutex_);
  wait_until_idle(lock);
  if (failure_ == 0) return true;
  error = failure_;
  return false;
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ != nullptr || stopping_; });
    if (pending_ == nullptr) return;
    const std::string_view bytes(pending_, pending_size_);
    lock.unlock();
    const bool written = write_fully(fd_, bytes);
    const int failure = written ? 0 : errno;
    lock.lock();
    if (failure_ == 0) failure_ = failure;
    pending_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace ketra
