// Signals: break requests, the wake-up of a paused program, the terminal guards.
#include "platform/signals_posix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/requests.h"
#include "run_util.h"

namespace ketra {
namespace {

using ketra_test::run_in_child;

// Handlers are only ever installed in child processes, so that the test runner keeps its own.
int g_signal = 0;

void no_core_files() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

TEST(BreakSignals, EachRecordsABreakInsteadOfEndingTheProcess) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    g_signal = signal_number;
    const auto result = run_in_child([] {
      if (!install_break_signals()) return 2;
      g_pending_requests.store(0);
      raise(g_signal);
      // Ctrl+C is the key's break; the others are breaks that a pause does not hold back.
      const unsigned want = g_signal == SIGINT ? kRequestBreak : kRequestTerminate;
      return g_pending_requests.load() == want && break_requested() ? 0 : 1;
    });
    EXPECT_EQ(result.status, 0) << strsignal(signal_number);
  }
}

TEST(BreakSignals, SignalIgnoredFromTheStartStaysIgnored) {
  const auto result = run_in_child([] {
    signal(SIGHUP, SIG_IGN);
    if (!install_break_signals()) return 2;
    g_pending_requests.store(0);
    raise(SIGHUP);
    return g_pending_requests.load() == 0 ? 0 : 1;
  });
  EXPECT_EQ(result.status, 0);
}

TEST(WaitForRequest, ReturnsAtOnceWhenARequestIsPending) {
  g_pending_requests.store(kRequestPause);
  wait_for_request();
  EXPECT_EQ(g_pending_requests.exchange(0), kRequestPause);
}

TEST(WaitForRequest, WokenByARequestPostedFromAnotherThread) {
  g_pending_requests.store(0);
  std::thread poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    post_request(kRequestPrinterEcho);
  });
  wait_for_request();
  poster.join();
  EXPECT_EQ(g_pending_requests.exchange(0), kRequestPrinterEcho);
}

TEST(WaitForRequest, WokenByABreakSignal) {
  const auto result = run_in_child([] {
    if (!install_break_signals()) return 2;
    g_pending_requests.store(0);
    std::thread sender([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(getpid(), SIGTERM);
    });
    wait_for_request();
    sender.join();
    return g_pending_requests.load() == kRequestTerminate ? 0 : 1;
  });
  EXPECT_EQ(result.status, 0);
}

// The guards' give-back writes one mark to standard output, which the test captures.
void mark_given_back() { [[maybe_unused]] const ssize_t written = write(1, "G", 1); }
void mark_taken_again() { [[maybe_unused]] const ssize_t written = write(1, "T", 1); }

// The course a fatal signal took before the guards: the default (the process ends by the
// signal), or a handler of its own, which writes "E" and ends the process with status 3.
void earlier_handler(int) {
  [[maybe_unused]] const ssize_t written = write(1, "E", 1);
  _exit(3);
}
bool g_earlier_handler = false;

void set_earlier_course(int signal_number) {
  no_core_files();
  signal(signal_number, g_earlier_handler ? earlier_handler : SIG_DFL);
}

TEST(TerminalGuards, FatalSignalGivesTheTerminalBackAndTakesItsEarlierCourse) {
  for (const bool own_handler : {false, true}) {
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGPIPE,
                                    SIGXCPU, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2}) {
      g_signal = signal_number;
      g_earlier_handler = own_handler;
      const auto result = run_in_child([] {
        set_earlier_course(g_signal);
        if (!install_terminal_guards(mark_given_back, mark_taken_again)) return 2;
        raise(g_signal);
        return 0;
      });
      EXPECT_EQ(result.status, own_handler ? 3 : 128 + signal_number)
          << strsignal(signal_number) << (own_handler ? ", own handler" : "");
      EXPECT_EQ(result.output, own_handler ? "GE" : "G")
          << strsignal(signal_number) << (own_handler ? ", own handler" : "");
    }
  }
}

TEST(TerminalGuards, RealFaultAndAbortGiveTheTerminalBack) {
  g_earlier_handler = false;
  const auto fault = run_in_child([] {
    set_earlier_course(SIGSEGV);
    if (!install_terminal_guards(mark_given_back, mark_taken_again)) return 2;
    // A page that may not be touched: a fault of the hardware, unseen by any sanitizer.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return *static_cast<volatile int*>(page);
  });
  EXPECT_EQ(fault.status, 128 + SIGSEGV);
  EXPECT_EQ(fault.output, "G");

  const auto aborted = run_in_child([] {
    set_earlier_course(SIGABRT);
    if (!install_terminal_guards(mark_given_back, mark_taken_again)) return 2;
    std::abort();
  });
  EXPECT_EQ(aborted.status, 128 + SIGABRT);
  EXPECT_EQ(aborted.output, "G");
}

// Stops itself twice under the guards.
int stop_twice() {
  // A stop signal that the test runner ignores would be kept ignored.
  signal(SIGTSTP, SIG_DFL);
  if (!install_terminal_guards(mark_given_back, mark_taken_again)) return 2;
  raise(SIGTSTP);
  // Continued: a second stop must be guarded again.
  raise(SIGTSTP);
  return 0;
}

TEST(TerminalGuards, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  // A group of its own whose parent is in another group of the session: the kernel discards
  // stop signals sent to an orphaned group, as a test runner's may be.
  ketra_test::Child child({.body = stop_twice, .own_process_group = true});
  for (int stop = 0; stop < 2; ++stop) {
    ASSERT_TRUE(child.wait_for_stop()) << "stop " << stop << ", status " << child.status();
    child.send_signal(SIGCONT);
  }
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.output(), "GTGT");
}

}  // namespace
}  // namespace ketra
