// Signal handling on POSIX.
#include "platform/signals_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/requests.h"

namespace ketra {
namespace {

static_assert(std::atomic<unsigned>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The signals whose default course ends the process, but for the break signals; the first
// four may come from a faulting instruction.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGQUIT,
                                 SIGPIPE, SIGXCPU, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2};

bool may_come_from_instruction(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
         signal_number == SIGILL;
}

// The wake-up channel: a non-blocking pipe; a byte in it means "look at the requests again".
std::atomic<int> g_wake_read{-1};
std::atomic<int> g_wake_write{-1};

std::atomic<void (*)()> g_give_back{nullptr};
std::atomic<void (*)()> g_take_again{nullptr};
// What each fatal signal did before its guard, so that the signal can take that course after.
struct sigaction g_earlier[NSIG];
bool g_guarded[NSIG] = {};

// Ctrl+C is a key as well, and ends a pause; a request to terminate or a hang-up is no key.
void on_break(int signal_number) {
  post_request(signal_number == SIGINT ? kRequestBreak : kRequestTerminate);
}

bool is_ignored(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

bool make_wake_pipe() {
  if (g_wake_read.load() >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  g_wake_read.store(fds[0]);
  g_wake_write.store(fds[1]);
  return true;
}

void drain_wake_pipe(int fd) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

void call_give_back() {
  if (void (*give_back)() = g_give_back.load(); give_back != nullptr) give_back();
}

void on_fault(int signal_number, siginfo_t* info, void*) {
  const int saved_errno = errno;
  call_give_back();
  sigaction(signal_number, &g_earlier[signal_number], nullptr);
  const bool from_instruction =
      may_come_from_instruction(signal_number) && info != nullptr && info->si_code > 0;
  // A fault of an instruction comes again when the instruction is retried on return, now to
  // the earlier handler with its true details; any other signal is sent again.
  if (!from_instruction) raise(signal_number);
  errno = saved_errno;
}

void on_stop(int);

struct sigaction stop_action() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGCONT);
  action.sa_flags = SA_RESTART;
  return action;
}

// The terminal is given back before the stop; the stop itself is the system's, taken here by
// sending SIGTSTP again with its default action and letting it through.
void on_stop(int) {
  const int saved_errno = errno;
  call_give_back();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &default_action, nullptr);
  raise(SIGTSTP);
  sigset_t stop_only;
  sigemptyset(&stop_only);
  sigaddset(&stop_only, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop_only, nullptr);
  const struct sigaction again = stop_action();
  sigaction(SIGTSTP, &again, nullptr);
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (void (*take_again)() = g_take_again.load(); take_again != nullptr) take_again();
  errno = saved_errno;
}

}  // namespace

bool install_break_signals() {
  if (!make_wake_pipe()) return false;
  struct sigaction action {};
  action.sa_handler = on_break;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a break ends a blocking wait on a terminal (the key wait above all).
  action.sa_flags = 0;
  for (const int signal_number : kBreakSignals) {
    // A signal ignored from the start (nohup, a background job of a script) stays ignored.
    if (is_ignored(signal_number)) continue;
    if (sigaction(signal_number, &action, nullptr) != 0) return false;
  }
  return true;
}

bool ignore_broken_pipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGPIPE, &action, nullptr) == 0;
}

void post_request(unsigned requests) {
  const int saved_errno = errno;
  g_pending_requests.fetch_or(requests);
  if (const int fd = g_wake_write.load(); fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

void wait_for_request() {
  if (!make_wake_pipe()) {
    while (g_pending_requests.load() == 0) {
      const timespec tick{0, 10'000'000};
      nanosleep(&tick, nullptr);
    }
    return;
  }
  const int fd = g_wake_read.load();
  for (;;) {
    // Drained before the test, so a request recorded after the test leaves a byte to wake on.
    drain_wake_pipe(fd);
    if (g_pending_requests.load() != 0) return;
    pollfd wake{fd, POLLIN, 0};
    poll(&wake, 1, -1);
  }
}

bool install_terminal_guards(void (*give_back)(), void (*take_again)()) {
  g_give_back.store(give_back);
  g_take_again.store(take_again);
  struct sigaction fault {};
  fault.sa_sigaction = on_fault;
  sigemptyset(&fault.sa_mask);
  fault.sa_flags = SA_SIGINFO | SA_NODEFER;
  for (const int signal_number : kFatalSignals) {
    if (g_guarded[signal_number]) continue;
    if (sigaction(signal_number, nullptr, &g_earlier[signal_number]) != 0) return false;
    if (g_earlier[signal_number].sa_handler == SIG_IGN) continue;
    if (sigaction(signal_number, &fault, nullptr) != 0) return false;
    g_guarded[signal_number] = true;
  }
  if (!is_ignored(SIGTSTP)) {
    const struct sigaction stop = stop_action();
    if (sigaction(SIGTSTP, &stop, nullptr) != 0) return false;
  }
  struct sigaction resume {};
  resume.sa_handler = on_continue;
  sigemptyset(&resume.sa_mask);
  resume.sa_flags = SA_RESTART;
  return sigaction(SIGCONT, &resume, nullptr) == 0;
}

}  // namespace ketra
