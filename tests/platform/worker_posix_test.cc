// The worker with its thread and without one: jobs in order, a failure handed over once and the
// jobs behind it dropped, the jobs waiting at the end run, a refused thread, the signal masks.
#include "platform/worker_posix.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fault/fault_seam.h"
#include "platform/signals_posix.h"

namespace ketra {
namespace {

// With the parameter true the worker asks for a thread, else it runs every job inline.
class WorkerTest : public ::testing::TestWithParam<bool> {
 protected:
  WorkerMode mode() const { return GetParam() ? WorkerMode::kThreaded : WorkerMode::kInline; }
};

// The message of the failure `worker` holds after waiting, or "" when it holds none.
std::string failure_after_wait(Worker& worker) {
  try {
    worker.wait();
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "";
}

TEST_P(WorkerTest, RunsEveryJobInTheOrderHandedOver) {
  Worker worker(mode());
  EXPECT_EQ(worker.threaded(), GetParam());
  std::vector<int> ran;
  for (int job = 0; job < 1000; ++job) worker.post([&ran, job] { ran.push_back(job); });
  worker.wait();
  ASSERT_EQ(ran.size(), 1000u);
  for (int job = 0; job < 1000; ++job) ASSERT_EQ(ran[job], job);
}

TEST_P(WorkerTest, RunsOnItsOwnThreadOrInsidePost) {
  Worker worker(mode());
  std::thread::id ran_on;
  worker.post([&ran_on] { ran_on = std::this_thread::get_id(); });
  // Without a thread the job has run before post returned: nothing is waited for.
  if (!GetParam()) {
    EXPECT_EQ(ran_on, std::this_thread::get_id());
  }
  worker.wait_idle();
  EXPECT_EQ(ran_on == std::this_thread::get_id(), !GetParam());
}

TEST_P(WorkerTest, FailureIsHandedOverOnceAndTheJobsBehindItAreDropped) {
  Worker worker(mode());
  std::vector<std::string> ran;
  worker.post([&ran] { ran.push_back("before"); });
  worker.post([] { throw std::runtime_error("job failed"); });
  worker.post([&ran] { ran.push_back("behind"); });
  worker.wait_idle();
  // While the failure is held, a job handed over is dropped as well...
  worker.post([&ran] { ran.push_back("after the failure"); });
  EXPECT_EQ(failure_after_wait(worker), "job failed");
  EXPECT_EQ(ran, std::vector<std::string>{"before"});
  // ...and it is handed over once: taken, the work goes on.
  EXPECT_EQ(worker.take_failure(), nullptr);
  worker.post([&ran] { ran.push_back("once taken"); });
  EXPECT_EQ(failure_after_wait(worker), "");
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "once taken"}));
}

TEST_P(WorkerTest, FailureKeepsItsTypeAndIsTakenAsAValue) {
  Worker worker(mode());
  worker.post([] { throw std::system_error(EIO, std::generic_category()); });
  worker.wait_idle();
  const std::exception_ptr failure = worker.take_failure();
  ASSERT_NE(failure, nullptr);
  try {
    std::rethrow_exception(failure);
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EIO);
  }
  EXPECT_NO_THROW(worker.check());
}

TEST_P(WorkerTest, EndRunsTheJobsStillWaiting) {
  std::vector<int> ran;
  std::promise<void> gate;
  std::thread opener;
  {
    Worker worker(mode());
    if (GetParam()) {
      // The first job holds the others back until the worker is being ended.
      worker.post([opened = gate.get_future().share()] { opened.wait(); });
      opener = std::thread([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.set_value();
      });
    }
    for (int job = 0; job < 10; ++job) worker.post([&ran, job] { ran.push_back(job); });
  }
  if (opener.joinable()) opener.join();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_P(WorkerTest, EndAfterAFailureDropsTheRestAndRaisesNothing) {
  int ran = 0;
  {
    Worker worker(mode());
    worker.post([] { throw std::runtime_error("never taken"); });
    worker.post([&ran] { ++ran; });
  }
  EXPECT_EQ(ran, 0);
}

TEST(WorkerThread, CheckDoesNotWaitForTheJobInHand) {
  Worker worker(WorkerMode::kThreaded);
  std::promise<void> gate;
  std::atomic<bool> done{false};
  worker.post([opened = gate.get_future().share(), &done] {
    opened.wait();
    done = true;
  });
  EXPECT_NO_THROW(worker.check());
  EXPECT_FALSE(done.load());
  gate.set_value();
  worker.wait();
  EXPECT_TRUE(done.load());
}

INSTANTIATE_TEST_SUITE_P(ThreadedAndInline, WorkerTest, ::testing::Bool(),
                         [](const auto& param_info) {
                           return param_info.param ? "Threaded" : "Inline";
                         });

class WorkerFaultTest : public ::testing::Test {
 protected:
  void TearDown() override { clear_faults(); }
};

TEST_F(WorkerFaultTest, RefusedThreadRunsTheJobsInline) {
  arm_fault(thread_refusal(ThreadRole::kRecorder));
  Worker other(WorkerMode::kThreaded, ThreadSignals::kNone, ThreadRole::kJournalSyncer);
  EXPECT_TRUE(other.threaded());
  Worker worker(WorkerMode::kThreaded, ThreadSignals::kNone, ThreadRole::kRecorder);
  EXPECT_FALSE(worker.threaded());
  EXPECT_EQ(unfired_fault_count(), 0u);
  std::thread::id ran_on;
  worker.post([&ran_on] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(WorkerFaultTest, WorkerWithoutARoleMeetsNoFault) {
  arm_fault({FaultOperation::kThread, "*", EAGAIN});
  Worker worker(WorkerMode::kThreaded);
  EXPECT_TRUE(worker.threaded());
  EXPECT_EQ(unfired_fault_count(), 1u);
}

// Whether `signal_number` is held on a thread started with `signals`.
bool held_on_thread(ThreadSignals signals, int signal_number) {
  bool held = false;
  std::thread thread;
  EXPECT_TRUE(start_thread(
      thread,
      [&held, signal_number] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        held = sigismember(&mask, signal_number) == 1;
      },
      signals));
  thread.join();
  return held;
}

TEST(StartThread, HoldsEverySignalButTheBreaksWhenAsked) {
  for (const int signal_number : kBreakSignals) {
    EXPECT_TRUE(held_on_thread(ThreadSignals::kNone, signal_number)) << signal_number;
    EXPECT_FALSE(held_on_thread(ThreadSignals::kBreaksOnly, signal_number)) << signal_number;
  }
  for (const int signal_number : {SIGQUIT, SIGTSTP, SIGCONT, SIGUSR1, SIGPIPE}) {
    EXPECT_TRUE(held_on_thread(ThreadSignals::kBreaksOnly, signal_number)) << signal_number;
  }
  // The caller's own mask is as it was.
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGQUIT), 0);
}

}  // namespace
}  // namespace ketra
