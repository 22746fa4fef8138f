// The terminal and the standard handles on POSIX.
#include "platform/terminal_posix.h"

#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace ketra {

bool is_terminal(int fd) { return isatty(fd) == 1; }

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void discard_typeahead(int fd) { tcflush(fd, TCIFLUSH); }

void wait_for_key(int fd, int pause_ms) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  const timespec pause{pause_ms / 1000, (pause_ms % 1000) * 1'000'000L};
  nanosleep(&pause, nullptr);
  tcflush(fd, TCIFLUSH);
  char key = 0;
  // A signal (Ctrl+C with the terminal's own handling) ends the wait like a key.
  [[maybe_unused]] const ssize_t got = read(fd, &key, 1);
  tcsetattr(fd, TCSANOW, &saved);
}

}  // namespace ketra
