// The terminal keyboard and the printer port on POSIX.
#include "platform/keyboard_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/key_settings_posix.h"
#include "platform/worker_posix.h"

namespace ketra {
namespace {

// Key mode state. A stop or continue signal may act on it at any moment on the main thread, so
// the flags are lock-free atomics and the main thread holds those signals off while it changes
// the settings itself.
std::atomic<int> g_mode_fd{-1};
std::atomic<bool> g_mode_wanted{false};
std::atomic<bool> g_mode_applied{false};
termios g_saved_settings{};

class JobSignalsHeld {
 public:
  JobSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~JobSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  JobSignalsHeld(const JobSignalsHeld&) = delete;
  JobSignalsHeld& operator=(const JobSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A terminal that is not the controlling one has no foreground to hold.
bool holds_foreground(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground == -1 || foreground == getpgrp();
}

// Async-signal-safe: only tcgetattr, tcsetattr, tcgetpgrp and getpgrp.
bool apply_key_mode() {
  const int fd = g_mode_fd.load();
  if (fd < 0) return false;
  if (g_mode_applied.load()) return true;
  // From the background, changing the settings would stop the process (SIGTTOU).
  if (!holds_foreground(fd)) return false;
  termios current{};
  if (tcgetattr(fd, &current) != 0) return false;
  g_saved_settings = current;
  const termios keys = key_settings(current, true);
  if (tcsetattr(fd, TCSANOW, &keys) != 0) return false;
  g_mode_applied.store(true);
  return true;
}

struct Reader {
  std::thread thread;
  int terminal = -1;
  int stop_read = -1;
  int stop_write = -1;
};
Reader g_reader;

void read_keys(int fd, int stop_fd, KeyHandler handler) {
  char keys[256];
  for (;;) {
    pollfd watched[2] = {{stop_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0 || (watched[1].revents & POLLNVAL) != 0) return;
    if ((watched[1].revents & POLLIN) != 0) {
      if (!holds_foreground(fd)) {
        // Reading from the background would stop the process (SIGTTIN); the keys are the
        // shell's now. Look again later.
        if (poll(watched, 1, 100) != 0) return;
        continue;
      }
      const ssize_t got = read(fd, keys, sizeof keys);
      if (got > 0) handler(std::string_view(keys, static_cast<std::size_t>(got)));
      if (got < 0 && errno != EINTR && errno != EAGAIN) return;
    }
    // The terminal has hung up: nothing more will be typed.
    if ((watched[1].revents & (POLLHUP | POLLERR)) != 0) return;
  }
}

void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

bool keyboard_mode_begin(int fd) {
  if (isatty(fd) != 1) return false;
  const JobSignalsHeld held;
  if (g_mode_wanted.load() && g_mode_fd.load() != fd) keyboard_mode_give_back();
  g_mode_fd.store(fd);
  g_mode_wanted.store(true);
  return apply_key_mode();
}

void keyboard_mode_end() {
  const JobSignalsHeld held;
  g_mode_wanted.store(false);
  keyboard_mode_give_back();
}

void keyboard_mode_give_back() {
  if (!g_mode_applied.load()) return;
  // The settings go back even from the background: a process that holds SIGTTOU off may change
  // them there.
  sigset_t no_ttou;
  sigset_t previous;
  sigemptyset(&no_ttou);
  sigaddset(&no_ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &no_ttou, &previous);
  tcsetattr(g_mode_fd.load(), TCSANOW, &g_saved_settings);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  g_mode_applied.store(false);
}

void keyboard_mode_interrupt_as_key(bool as_key) {
  const JobSignalsHeld held;
  if (!g_mode_applied.load()) return;
  const int fd = g_mode_fd.load();
  termios current{};
  if (tcgetattr(fd, &current) != 0) return;
  current.c_cc[VINTR] = as_key ? static_cast<cc_t>(_POSIX_VDISABLE) : g_saved_settings.c_cc[VINTR];
  tcsetattr(fd, TCSANOW, &current);
}

void keyboard_mode_take_again() {
  if (g_mode_wanted.load()) apply_key_mode();
}

// A descriptor of its own on the terminal of `fd`, which may be non-blocking without changing
// the descriptor that the program and the shell share: the reader never waits inside a read,
// whatever another reader of the terminal sets.
int open_own_descriptor(int fd) {
  char path[256];
  if (ttyname_r(fd, path, sizeof path) != 0) return -1;
  return open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

bool key_reader_start(int fd, KeyHandler handler) {
  key_reader_stop();
  const int own = open_own_descriptor(fd);
  if (own < 0) return false;
  int stop_pipe[2];
  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(own);
    return false;
  }
  const int stop_read = stop_pipe[0];
  const auto read = [own, stop_read, handler] { read_keys(own, stop_read, handler); };
  if (!start_thread(g_reader.thread, read, ThreadSignals::kNone)) {
    close(own);
    close(stop_pipe[0]);
    close(stop_pipe[1]);
    return false;
  }
  g_reader.terminal = own;
  g_reader.stop_read = stop_pipe[0];
  g_reader.stop_write = stop_pipe[1];
  return true;
}

void key_reader_stop() {
  if (!g_reader.thread.joinable()) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(g_reader.stop_write, &byte, 1);
  g_reader.thread.join();
  close_if_open(g_reader.terminal);
  close_if_open(g_reader.stop_read);
  close_if_open(g_reader.stop_write);
}

int printer_open(const char* path) {
  int fd;
  do {
    fd = open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void printer_close(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace ketra
