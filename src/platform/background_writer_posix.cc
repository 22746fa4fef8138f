// Writing blocks on a thread of its own.
#include "platform/background_writer_posix.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/fault_seam.h"
#include "platform/system_file_posix.h"

namespace ketra {

BackgroundWriter::BackgroundWriter(int fd, std::size_t block_size)
    : fd_(fd),
      blocks_{std::make_unique_for_overwrite<char[]>(block_size),
              std::make_unique_for_overwrite<char[]>(block_size)} {
  FaultPoint fault;
  if (fault.at_descriptor(FaultOperation::kThread, fd) != 0) return;
  // Started with every signal held, so that signals reach the program's own thread only.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    thread_ = std::thread([this] { run(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // No thread to be had (a limit of the system): the blocks are written in the caller's.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

BackgroundWriter::~BackgroundWriter() {
  if (!threaded_) return;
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
  if (!threaded_) {
    if (failure_ == 0 && size > 0 && !system_write(fd_, std::string_view(block(), size))) {
      failure_ = errno;
    }
    error = failure_;
    return failure_ == 0;
  }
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
  if (!threaded_) {
    error = failure_;
    return failure_ == 0;
  }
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
    const bool written = system_write(fd_, bytes);
    const int failure = written ? 0 : errno;
    lock.lock();
    if (failure_ == 0) failure_ = failure;
    pending_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace ketra
