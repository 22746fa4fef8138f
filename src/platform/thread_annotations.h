// Locks the compiler checks: clang's thread-safety attributes, and the mutex, its scoped lock
// and its condition variable written so that the analysis (-Wthread-safety) sees which lock
// guards which member and which function needs it held. Other compilers see plain std::mutex.
//
// A member that a mutex guards is declared GUARDED_BY(mutex_); a function that must be called
// with it held, REQUIRES(mutex_); one that takes it itself, EXCLUDES(mutex_). A wait for a
// condition is written as a loop in the function that holds the lock, so that the analysis
// sees every read of the condition under it:
//
//     MutexLock lock(&mutex_);
//     while (!ready_) changed_.wait();
//
// rather than with a predicate lambda, whose body the analysis checks as a function of its own
// that holds nothing.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define KETRA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KETRA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) KETRA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY KETRA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) KETRA_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) KETRA_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) KETRA_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) KETRA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) KETRA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KETRA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KETRA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) KETRA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) KETRA_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) KETRA_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS KETRA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace ketra {

class CondVar;

// A mutex the analysis knows as a capability.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  // Tells the analysis that the caller holds the mutex; checks nothing at run time.
  void assert_held() ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds `mutex` from its construction to the end of its scope, or between unlock and lock.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_->unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go of the mutex for a while (a system call that must not hold it up), and takes it
  // again.
  void unlock() RELEASE() {
    mutex_->unlock();
    held_ = false;
  }
  void lock() ACQUIRE() {
    mutex_->lock();
    held_ = true;
  }

 private:
  Mutex* const mutex_;
  bool held_ = true;
};

// A condition variable tied to one Mutex: wait is called with the mutex held, lets go of it
// while it blocks and holds it again when it returns, also when it wakes for no reason; so it
// is called in a loop that tests the condition (see the top of this file). The analysis cannot
// tell which mutex a CondVar was given, so wait carries no annotation: the loop around it, in a
// function that holds the lock, is what is checked.
class CondVar {
 public:
  explicit CondVar(Mutex* mutex) : mutex_(mutex) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void wait() {
    std::unique_lock<std::mutex> lock(mutex_->mutex_, std::adopt_lock);
    condition_.wait(lock);
    lock.release();
  }
  void notify_one() { condition_.notify_one(); }
  void notify_all() { condition_.notify_all(); }

 private:
  Mutex* const mutex_;
  std::condition_variable condition_;
};

}  // namespace ketra
