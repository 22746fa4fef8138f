// Writing blocks on threads of their own, made as writers need them and lent to one writer at a time.
#include "platform/background_writer_posix.h"

#include <pthread.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/call_hook.h"
#include "platform/system_file_posix.h"
#include "platform/thread_annotations.h"
#include "platform/worker_posix.h"

namespace ketra {

class BackgroundWriter::Engine {
 public:
  // With kThreaded, a thread that takes no signal, so that signals reach the program's own
  // threads only; without one when none can be had (a limit of the system) or with kInline.
  explicit Engine(WorkerMode mode)
      : worker_(mode, ThreadSignals::kNone, ThreadRole::kNone, "ketra-writer") {}
  // Waits for the write in hand, then ends the thread.
  ~Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Whether a thread writes the blocks.
  bool threaded() const { return worker_.threaded(); }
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
  // Takes the failure of a write from the worker into failure_; whether there is none.
  bool no_failure(int& error);

  int fd_ = -1;
  std::unique_ptr<char[]> blocks_[2];
  std::size_t block_size_ = 0;
  int current_ = 0;
  int failure_ = 0;  // the errno of the first write that failed since begin
  // Last, so that it ends first: its thread may still be writing a block.
  Worker worker_;
};

namespace {

// The process's engines, made as writers need them at the same time (the work on two archives
// at once: a decompression beside a line-end conversion) and kept until the process ends, up to
// kKeptEngines of them, so that no command pays for a thread and the first touch of its blocks.
constexpr std::size_t kKeptEngines = 4;

struct Lender {
  Mutex mutex;
  std::vector<BackgroundWriter::Engine*> idle GUARDED_BY(mutex);
  std::size_t made GUARDED_BY(mutex) = 0;  // engines made in this process, idle or lent
  // Counts the forks a child was made by: an engine lent before one is not given back after it.
  std::uint64_t generation GUARDED_BY(mutex) = 0;
  // Engines whose threads stayed behind in the parent of a fork: never used again, only kept.
  std::vector<BackgroundWriter::Engine*> left_in_parent GUARDED_BY(mutex);
};

Lender* g_lender = nullptr;

// A fork copies only the thread that calls it: the child makes engines of its own. The lender
// is held across the fork, so that the child finds it in a state of its own.
void lock_lender() ACQUIRE(g_lender->mutex) { g_lender->mutex.lock(); }
void unlock_lender() RELEASE(g_lender->mutex) { g_lender->mutex.unlock(); }
void unlock_lender_in_child() RELEASE(g_lender->mutex) {
  g_lender->left_in_parent.insert(g_lender->left_in_parent.end(), g_lender->idle.begin(),
                                  g_lender->idle.end());
  g_lender->idle.clear();
  g_lender->made = 0;
  ++g_lender->generation;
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

// An engine of the process, now lent to the caller, with the generation it is lent in; nullptr
// when all that may be kept are lent or no thread can be had for another.
BackgroundWriter::Engine* borrow_engine(std::uint64_t& generation) {
  Lender& shared = lender();
  const MutexLock hold(&shared.mutex);
  generation = shared.generation;
  if (!shared.idle.empty()) {
    BackgroundWriter::Engine* const engine = shared.idle.back();
    shared.idle.pop_back();
    return engine;
  }
  if (shared.made == kKeptEngines) return nullptr;
  auto made = std::make_unique<BackgroundWriter::Engine>(WorkerMode::kThreaded);
  if (!made->threaded()) return nullptr;
  ++shared.made;
  return made.release();
}

void give_back_engine(BackgroundWriter::Engine* engine, std::uint64_t generation) {
  Lender& shared = lender();
  const MutexLock hold(&shared.mutex);
  if (generation != shared.generation) return;
  shared.idle.push_back(engine);
}

}  // namespace

void BackgroundWriter::Engine::begin(int fd, std::size_t block_size) {
  fd_ = fd;
  failure_ = 0;
  current_ = 0;
  if (block_size <= block_size_) return;
  for (auto& block : blocks_) block = std::make_unique_for_overwrite<char[]>(block_size);
  block_size_ = block_size;
}

bool BackgroundWriter::Engine::no_failure(int& error) {
  if (failure_ == 0) {
    if (const std::exception_ptr failure = worker_.take_failure()) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::system_error& write_failure) {
        failure_ = write_failure.code().value();
      }
    }
  }
  error = failure_;
  return failure_ == 0;
}

bool BackgroundWriter::Engine::submit(std::size_t size, int& error) {
  // The block to hand over is free, and the one handed over before written, only when the
  // worker is idle again.
  worker_.wait_idle();
  if (!no_failure(error)) return false;
  if (size == 0) return true;
  worker_.post([fd = fd_, bytes = std::string_view(block(), size)] {
    if (!system_write(fd, bytes)) throw std::system_error(errno, std::generic_category());
  });
  current_ = 1 - current_;
  // Without a thread the block has been written already, and its failure is this call's.
  return worker_.threaded() || no_failure(error);
}

bool BackgroundWriter::Engine::finish(int& error) {
  worker_.wait_idle();
  return no_failure(error);
}

BackgroundWriter::BackgroundWriter(int fd, std::size_t block_size) {
  HookedCall call;
  const bool thread_refused = call.at_thread(ThreadRole::kBackgroundWriter) != 0;
  if (!thread_refused) engine_ = borrow_engine(generation_);
  borrowed_ = engine_ != nullptr;
  if (!borrowed_) {
    own_engine_ =
        std::make_unique<Engine>(thread_refused ? WorkerMode::kInline : WorkerMode::kThreaded);
    engine_ = own_engine_.get();
  }
  engine_->begin(fd, block_size);
}

BackgroundWriter::~BackgroundWriter() {
  // Every write handed over ends before the descriptor goes back to the caller.
  int error = 0;
  [[maybe_unused]] const bool written = engine_->finish(error);
  if (borrowed_) give_back_engine(engine_, generation_);
}

char* BackgroundWriter::block() { return engine_->block(); }

bool BackgroundWriter::submit(std::size_t size, int& error) { return engine_->submit(size, error); }

bool BackgroundWriter::finish(int& error) { return engine_->finish(error); }

}  // namespace ketra
