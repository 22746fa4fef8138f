// The terminal and the standard handles on POSIX.
#include "platform/terminal_posix.h"

#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/key_settings_posix.h"
#include "platform/system_file_posix.h"

namespace ketra {

bool is_terminal(int fd) { return isatty(fd) == 1; }

void write_all(int fd, std::string_view bytes) {
  // A console that cannot be written loses its text; the run goes on.
  [[maybe_unused]] const bool written = system_write(fd, bytes);
}

void discard_typeahead(int fd) { tcflush(fd, TCIFLUSH); }

void wait_for_key(int fd, int pause_ms) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return;
  const termios keys = key_settings(saved, false);
  tcsetattr(fd, TCSANOW, &keys);
  const timespec pause{pause_ms / 1000, (pause_ms % 1000) * 1'000'000L};
  nanosleep(&pause, nullptr);
  tcflush(fd, TCIFLUSH);
  char key = 0;
  // A signal (Ctrl+C with the terminal's own handling) ends the wait like a key.
  [[maybe_unused]] const ssize_t got = read(fd, &key, 1);
  tcsetattr(fd, TCSANOW, &saved);
}

}  // namespace ketra
