// Files whose names are gone, closed on a thread of their own.
#include "platform/file_release_posix.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"
#include "platform/worker_posix.h"

namespace ketra {
namespace {

class Releaser {
 public:
  Releaser() : owner_(getpid()) {
    started_ = start_thread(
        thread_,
        [this] {
          pthread_setname_np(pthread_self(), "ketra-release");
          run();
        },
        ThreadSignals::kNone);
    // Never joined: the releaser lives as long as the process.
    if (started_) thread_.detach();
  }

  // In a forked child the thread stayed behind in the parent: the child closes in place.
  bool usable() const { return started_ && getpid() == owner_; }

  void hand_over(int fd) EXCLUDES(mutex_) {
    const MutexLock hold(&mutex_);
    waiting_.push_back(fd);
    ++open_;
    work_.notify_one();
  }

  bool wait_until_closed() EXCLUDES(mutex_) {
    const MutexLock hold(&mutex_);
    if (open_ == 0) return false;
    while (open_ != 0) closed_.wait();
    return true;
  }

 private:
  void run() EXCLUDES(mutex_) {
    std::vector<int> taken;
    for (;;) {
      {
        const MutexLock hold(&mutex_);
        while (waiting_.empty()) work_.wait();
        taken.swap(waiting_);
      }
      for (const int fd : taken) close(fd);
      const MutexLock hold(&mutex_);
      open_ -= taken.size();
      taken.clear();
      if (open_ == 0) closed_.notify_all();
    }
  }

  const pid_t owner_;
  bool started_ = false;
  Mutex mutex_;
  CondVar work_{&mutex_};
  CondVar closed_{&mutex_};
  std::vector<int> waiting_ GUARDED_BY(mutex_);
  std::size_t open_ GUARDED_BY(mutex_) = 0;  // handed over and not yet closed
  std::thread thread_;
};

// Made at the first release and kept, its thread with it, for the life of the process: it is
// never destroyed, so no exit waits for it.
std::atomic<Releaser*> g_releaser{nullptr};

Releaser& releaser() {
  static Releaser* const the_releaser = [] {
    auto* const made = new Releaser;
    g_releaser.store(made, std::memory_order_release);
    return made;
  }();
  return *the_releaser;
}

}  // namespace

void release_behind(int fd) {
  Releaser& shared = releaser();
  if (!shared.usable()) {
    close(fd);
    return;
  }
  shared.hand_over(fd);
}

bool wait_for_released_files() {
  Releaser* const shared = g_releaser.load(std::memory_order_acquire);
  return shared != nullptr && shared->usable() && shared->wait_until_closed();
}

}  // namespace ketra
