// Test helpers: the probes for optional tools and devices.
#include "probe_util.h"

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "run_util.h"

namespace ketra_test {
namespace {

// The status read as "could not be started", the number shells also use for a command not found. A
// program that itself exits with 127 is therefore reported as not installed.
constexpr int kNotStarted = 127;

// Discards both output streams, so a probe leaves nothing in the test log and judges by the status
// alone.
int run_quietly(const std::vector<std::string>& program) {
  return run_child({.program = program, .output = Stream::kNull, .error = Stream::kNull}).status;
}

// Traces a real process instead of asking for a version, which tells a missing strace from one
// that is installed but may not trace.
std::optional<std::string> probe_strace() {
  const int status = run_quietly({"strace", "-f", "-o", "/dev/null", "true"});
  if (status == 0) return std::nullopt;
  if (status == kNotStarted) return "strace is not installed";
  return "strace cannot trace a process here (ptrace refused?), status " + std::to_string(status);
}

// Starts a server of its own on a socket in a fresh directory, and ends it again.
std::optional<std::string> probe_tmux() {
  // mkdtemp writes the final name over the X's in place, so the string must be modifiable and is
  // the real path afterwards.
  std::string directory =
      (std::filesystem::temp_directory_path() / "ketra-tmux-probe-XXXXXX").string();
  if (mkdtemp(directory.data()) == nullptr) return "no temporary directory for the tmux probe";
  const std::string socket = directory + "/probe.sock";
  // The private socket and empty configuration keep the user's own tmux server and settings out of
  // it. The session is detached, so no terminal is needed, and `sleep 30` keeps it alive until
  // kill-server, or ends it soon if that fails.
  const int status =
      run_quietly({"tmux", "-f", "/dev/null", "-S", socket, "new-session", "-d", "sleep 30"});
  if (status == 0) run_quietly({"tmux", "-S", socket, "kill-server"});
  // With an error code remove_all reports instead of throwing, so a failed cleanup does not change
  // the answer.
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  if (status == 0) return std::nullopt;
  if (status == kNotStarted) return "tmux is not installed";
  return "tmux cannot start a server here, status " + std::to_string(status);
}

std::optional<std::string> probe_full_device() {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::string("/dev/full cannot be opened: ") + std::strerror(errno);
  const ssize_t written = write(fd, "x", 1);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  // Both parts are needed: an ordinary file at that path would accept the byte, and another error
  // would not stand for a full disk.
  if (written < 0 && error == ENOSPC) return std::nullopt;
  return "a write to /dev/full does not fail with ENOSPC here";
}

std::optional<std::string> probe_pseudo_terminal() {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    return std::string("no pseudo-terminal: openpty: ") + std::strerror(errno);
  }
  // Only the ability to open a pair matters, so both ends are closed at once; after a failed
  // openpty there is nothing to close.
  close(master);
  close(slave);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> strace_unavailable() {
  // A local static is initialized on the first call only, so later calls return the stored answer
  // without starting strace again. The next three functions work the same way.
  static const std::optional<std::string> reason = probe_strace();
  return reason;
}

std::optional<std::string> tmux_unavailable() {
  static const std::optional<std::string> reason = probe_tmux();
  return reason;
}

std::optional<std::string> full_device_unavailable() {
  static const std::optional<std::string> reason = probe_full_device();
  return reason;
}

std::optional<std::string> pseudo_terminal_unavailable() {
  static const std::optional<std::string> reason = probe_pseudo_terminal();
  return reason;
}

std::optional<std::string> tool_unavailable(const std::string& program,
                                            const std::string& version_argument,
                                            const std::string& package) {
  // Nothing is stored here, as the answer depends on the arguments: each call runs the program
  // again.
  const int status = run_quietly({program, version_argument});
  if (status == 0) return std::nullopt;
  if (status == kNotStarted) {
    return program + " is not installed (Debian package " + package + ")";
  }
  return program + " " + version_argument + " fails here, status " + std::to_string(status);
}

}  // namespace ketra_test
