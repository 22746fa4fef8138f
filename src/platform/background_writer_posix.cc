// Writing blocks on a thread of its own, made once per process and lent to one writer at a time.
#include "platform/background_writer_posix.h"

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/fault_seam.h"
#include "platform/worker_posix.h"
#include "platform/system_file_posix.h"

namespace ketra {

class BackgroundWriter::Worker {
 public:
  // With `with_thread`, starts the thread with every signal held, so that signals reach the
  // program's own threads only; without one when none can be had (a limit of the system).
  explicit Worker(bool with_thread);
  // Waits for the write in hand, then ends the thread.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Whether a thread writes the blocks.
  bool threaded() const { return threaded_; }
  // Starts the work for a writer on `fd`: blocks of at least `block_size` bytes, no failure yet.
  // Only while no write is in hand.
  void begin(int fd, std::size_t block_size);
  // The block to fill next.
  char* block() { return blocks_[current_].get(); }
  // As BackgroundWriter::submit.
  bool submit(std::size_t size, int& error);
  // As BackgroundWriter::finish.
  bool finish(int& error);

 private:
  void run();
  void wait_until_idle(std::unique_lock<std::mutex>& lock);

  int fd_ = -1;
  std::unique_ptr<char[]> blocks_[2];
  std::size_t block_size_ = 0;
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

namespace {

// The process's worker, made at the first lending and kept until the process ends, so that no
// command pays for a thread and its blocks.
struct Lender {
  std::mutex mutex;
  BackgroundWriter::Worker* worker = nullptr;
  bool lent = false;
  // Workers whose threads stayed behind in the parent of a fork: never used again, only kept.
  std::vector<BackgroundWriter::Worker*> left_in_parent;
};

Lender* g_lender = nullptr;

// A fork copies only the thread that calls it: the child makes a worker of its own.
void lock_lender() { g_lender->mutex.lock(); }
void unlock_lender() { g_lender->mutex.unlock(); }
void unlock_lender_in_child() {
  if (g_lender->worker != nullptr) g_lender->left_in_parent.push_back(g_lender->worker);
  g_lender->worker = nullptr;
  g_lender->lent = false;
  g_lender->mutex.unlock();
}

Lender& lender() {
  static Lender* const the_lender = [] {
    g_lender = new Lender;
    pthread_atfork(lock_lender, unlock_lender, unlock_lender_in_child);
    return g_lender;
  }();
  return *the_lender;
}

// The process's worker, now lent to the caller; nullptr when it is lent already or no thread
// can be had for it.
BackgroundWriter::Worker* borrow_worker() {
  Lender& shared = lender();
  const std::lock_guard hold(shared.mutex);
  if (shared.lent) return nullptr;
  if (shared.worker == nullptr) {
    auto made = std::make_unique<BackgroundWriter::Worker>(true);
    if (!made->threaded()) return nullptr;
    shared.worker = made.release();
  }
  shared.lent = true;
  return shared.worker;
}

void give_back_worker() {
  Lender& shared = lender();
  const std::lock_guard hold(shared.mutex);
  shared.lent = false;
}

}  // namespace

BackgroundWriter::Worker::Worker(bool with_thread) {
  // Without a thread the blocks are written in the caller's.
  if (with_thread)
    threaded_ = start_thread(
        thread_, [this] { run(); }, ThreadSignals::kNone);
}

BackgroundWriter::Worker::~Worker() {
  if (!threaded_) return;
  {
    std::unique_lock lock(mutex_);
    wait_until_idle(lock);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundWriter::Worker::begin(int fd, std::size_t block_size) {
  // The thread reads the descriptor and the failure only under the lock.
  const std::lock_guard hold(mutex_);
  fd_ = fd;
  failure_ = 0;
  current_ = 0;
  if (block_size <= block_size_) return;
  for (auto& block : blocks_) block = std::make_unique_for_overwrite<char[]>(block_size);
  block_size_ = block_size;
}

void BackgroundWriter::Worker::wait_until_idle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return pending_ == nullptr; });
}

bool BackgroundWriter::Worker::submit(std::size_t size, int& error) {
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

bool BackgroundWriter::Worker::finish(int& error) {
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

void BackgroundWriter::Worker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ != nullptr || stopping_; });
    if (pending_ == nullptr) return;
    const int fd = fd_;
    const std::string_view bytes(pending_, pending_size_);
    lock.unlock();
    const bool written = system_write(fd, bytes);
    const int failure = written ? 0 : errno;
    lock.lock();
    if (failure_ == 0) failure_ = failure;
    pending_ = nullptr;
    changed_.notify_all();
  }
}

BackgroundWriter::BackgroundWriter(int fd, std::size_t block_size) {
  FaultPoint fault;
  const bool thread_refused = fault.at_descriptor(FaultOperation::kThread, fd) != 0;
  if (!thread_refused) worker_ = borrow_worker();
  borrowed_ = worker_ != nullptr;
  if (!borrowed_) {
    own_worker_ = std::make_unique<Worker>(!thread_refused);
    worker_ = own_worker_.get();
  }
  worker_->begin(fd, block_size);
}

BackgroundWriter::~BackgroundWriter() {
  // Every write handed over ends before the descriptor goes back to the caller.
  int error = 0;
  [[maybe_unused]] const bool written = worker_->finish(error);
  if (borrowed_) give_back_worker();
}

char* BackgroundWriter::block() { return worker_->block(); }

bool BackgroundWriter::submit(std::size_t size, int& error) { return worker_->submit(size, error); }

bool BackgroundWriter::finish(int& error) { return worker_->finish(error); }

}  // namespace ketra
