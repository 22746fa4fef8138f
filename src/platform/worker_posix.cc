// Background work on a thread of its own, on POSIX.
#include "platform/worker_posix.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <utility>

#include "platform/call_hook.h"
#include "platform/signals_posix.h"

namespace ketra {

bool start_thread(std::thread& thread, std::function<void()> body, ThreadSignals signals) {
  sigset_t held;
  sigset_t previous;
  sigfillset(&held);
  if (signals == ThreadSignals::kBreaksOnly) {
    for (const int signal_number : kBreakSignals) sigdelset(&held, signal_number);
  }
  // A new thread starts with the mask of the thread that makes it.
  pthread_sigmask(SIG_SETMASK, &held, &previous);
  bool started = true;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

Worker::Worker(WorkerMode mode, ThreadSignals signals, ThreadRole role, const char* name) {
  if (mode == WorkerMode::kInline) return;
  if (role != ThreadRole::kNone) {
    HookedCall call;
    if (call.at_thread(role) != 0) return;
  }
  threaded_ = start_thread(
      thread_,
      [this, name] {
        pthread_setname_np(pthread_self(), name);
        run();
      },
      signals);
}

Worker::~Worker() {
  if (!threaded_) return;
  {
    const MutexLock hold(&mutex_);
    stopping_ = true;
  }
  posted_.notify_all();
  thread_.join();
}

void Worker::post(Job job) {
  if (!threaded_) {
    {
      const MutexLock hold(&mutex_);
      if (failure_) return;
    }
    run_one(job);
    return;
  }
  {
    const MutexLock hold(&mutex_);
    if (failure_) return;
    queue_.push_back(std::move(job));
  }
  posted_.notify_all();
}

void Worker::wait_idle() {
  const MutexLock hold(&mutex_);
  while (!queue_.empty() || running_) idle_.wait();
}

std::exception_ptr Worker::take_failure() {
  const MutexLock hold(&mutex_);
  return std::exchange(failure_, nullptr);
}

void Worker::check() {
  if (std::exception_ptr failure = take_failure()) std::rethrow_exception(failure);
}

void Worker::wait() {
  wait_idle();
  check();
}

void Worker::run_one(Job& job) {
  std::exception_ptr failure;
  try {
    job();
  } catch (...) {
    failure = std::current_exception();
  }
  // The job's captures end here, outside the lock, as the dropped jobs do below.
  job = nullptr;
  if (!failure) return;
  std::deque<Job> dropped;
  const MutexLock hold(&mutex_);
  if (!failure_) failure_ = std::move(failure);
  dropped.swap(queue_);
  // `dropped` ends after the lock is let go: it was declared before the guard.
}

void Worker::run() {
  MutexLock lock(&mutex_);
  for (;;) {
    while (queue_.empty() && !stopping_) posted_.wait();
    // The jobs handed over before the stop are run first.
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    run_one(job);
    lock.lock();
    running_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

}  // namespace ketra
