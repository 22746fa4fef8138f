// Background work: a thread that runs the jobs handed to it one after the other, in the order
// they were handed over, and hands the failure of a job to its owner. Every thread of the
// program but the keyboard reader is one of these.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <thread>

#include "platform/thread_annotations.h"
#include "platform/thread_role.h"

namespace ketra {

// The signals a thread of start_thread may take: none, or only the break signals, whose handlers
// do nothing but record a request.
enum class ThreadSignals { kNone, kBreaksOnly };

// Starts `body` on `thread` with every other signal held, so that those reach the program's own
// thread only. False, `thread` left as it was, when no thread can be had (a limit of the system).
bool start_thread(std::thread& thread, std::function<void()> body, ThreadSignals signals);

// Whether a worker asks for a thread of its own.
enum class WorkerMode { kThreaded, kInline };

// Runs jobs on a thread of its own, or inside the calls that hand them over when it has none.
// A job that throws fails the work: its exception is kept, as it is, for the owner, who takes it
// through take_failure, check or wait. From the failure on until it is taken, the jobs waiting
// and every job handed over are dropped without running: work that depended on the failed job
// never runs. The members may be called from any thread; wait_idle and wait never from a job.
class Worker {
 public:
  using Job = std::function<void()>;

  // With kThreaded, starts a thread that takes only `signals`. Without one every job runs inside
  // post: with kInline, when the call hook refuses a worker of `role` its thread (never asked
  // for kNone), or when no thread can be had. The thread is named `name` (at most 15 bytes), so
  // that top, perf and gdb tell the threads of a run apart.
  explicit Worker(WorkerMode mode, ThreadSignals signals = ThreadSignals::kNone,
                  ThreadRole role = ThreadRole::kNone, const char* name = "ketra");
  // Runs the jobs still waiting (none after a failure), then ends the thread. A failure not
  // taken by then is dropped: the destructor raises nothing.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Whether a thread of its own runs the jobs.
  bool threaded() const { return threaded_; }

  // Hands `job` over, to run after every job handed over before; without a thread it runs
  // before post returns. Dropped while a failure is held.
  void post(Job job) EXCLUDES(mutex_);
  // Blocks until every job handed over has run or been dropped. Raises nothing.
  void wait_idle() EXCLUDES(mutex_);
  // The failure held, which is then no longer held; nullptr when none. Does not wait.
  std::exception_ptr take_failure() EXCLUDES(mutex_);
  // Rethrows the failure held, which is then no longer held; nothing when none. Does not wait.
  void check();
  // wait_idle, then check.
  void wait();

 private:
  void run() EXCLUDES(mutex_);
  // Runs `job`; holds its exception, if any, as the failure and drops the jobs waiting.
  void run_one(Job& job) EXCLUDES(mutex_);

  // threaded_ and thread_ are set before the thread starts and only read after.
  Mutex mutex_;
  CondVar posted_{&mutex_};                     // queue_ gained a job, or stopping_ was set
  CondVar idle_{&mutex_};                       // queue_ emptied with no job running
  std::deque<Job> queue_ GUARDED_BY(mutex_);    // handed over, not started yet
  bool running_ GUARDED_BY(mutex_) = false;     // a job taken from queue_ runs now
  // The exception of the job that failed, until taken.
  std::exception_ptr failure_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;  // the destructor waits for the thread to end
  bool threaded_ = false;
  std::thread thread_;
};

}  // namespace ketra
