// Test helpers: temporary directories, file bytes, child processes.
#include "run_util.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

// Starts child processes with chosen streams and collects what they write, beside small helpers
// for temporary directories, file bytes and text. A Child prepares arguments, opens pipes or a
// pseudo-terminal, then forks; its waiting methods test for a condition and drain the descriptors
// through collect in turn. Once the child's end has been reaped, record_end sets status_, and a
// status_ of 0 or more tells the other methods not to wait for that pid again.
extern char** environ;

namespace ketra_test {

ScopedTempDir::ScopedTempDir() {
  // mkdtemp overwrites the X's in place, so the pattern must be a writable string; afterwards it
  // holds the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "ketra-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // Leaves the directory before removing it. The error_code overloads keep a failed cleanup from
  // throwing out of the destructor.
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened gives the same empty string as an empty one.
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// The program's arguments and environment, built before the fork, so that the child only moves
// descriptors and starts the program.
struct ExecArguments {
  explicit ExecArguments(const ChildOptions& options) : strings(options.program) {
    for (auto& argument : strings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (const std::string& own : options.environment) {
      if (own.find('=') != std::string::npos) environment.push_back(own);
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const std::string_view name = text.substr(0, text.find('='));
      // An inherited entry is dropped when the caller names it. For PATH, both "PATH=/x" and a
      // bare "PATH" match, but "PATHEXT=1" does not, since the character after the name is neither
      // "=" nor the end.
      if (std::none_of(options.environment.begin(), options.environment.end(),
                       [&](const std::string& own) {
                         return own.starts_with(name) &&
                                (own.size() == name.size() || own[name.size()] == '=');
                       })) {
        environment.emplace_back(text);
      }
    }
    // Pointers are taken only now that environment is complete: an earlier push_back could have
    // moved the strings they point into.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<std::string> environment;
  std::vector<char*> envp;
};

// In the child: makes descriptor `target` the stream `stream` names.
void place_stream(int target, Stream stream, int pipe_end, int terminal, int error_pipe_end = -1) {
  int source = -1;
  if (stream == Stream::kNull) source = open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
  if (stream == Stream::kPipe) source = pipe_end;
  if (stream == Stream::kErrorPipe) source = error_pipe_end;
  if (stream == Stream::kTerminal) source = terminal;
  // kInherit leaves source at -1, so the stream stays as it was. The copy dup2 makes is not
  // close-on-exec, which lets it outlive the exec although the pipe ends are opened with
  // O_CLOEXEC.
  if (source >= 0 && source != target) dup2(source, target);
}

// The forked child: its group or session, streams and directory, then the program or the body.
[[noreturn]] void become_child(const ChildOptions& options, const ExecArguments& exec,
                               int pipe_fds[2], int error_fds[2], int master, int slave) {
  if (slave >= 0) {
    // TIOCSCTTY needs a session leader without a controlling terminal, so setsid comes first. It
    // also makes a new process group, hence no setpgid in this branch.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
  } else if (options.own_process_group) {
    setpgid(0, 0);
  }
  // There is no pipe for input, so kPipe is treated as kNull here.
  place_stream(0, options.input == Stream::kPipe ? Stream::kNull : options.input, -1, slave);
  place_stream(1, options.output, pipe_fds[1], slave);
  place_stream(2, options.error, pipe_fds[1], slave, error_fds[1]);
  // A body runs without an exec, so close-on-exec would not act. A read end kept here would also
  // keep the child's writes from failing after stop_reading.
  for (const int fd : {pipe_fds[0], pipe_fds[1], error_fds[0], error_fds[1], master, slave}) {
    if (fd > 2) close(fd);
  }
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
  // _exit flushes no stdio buffers: text the parent had buffered at the fork is not written twice,
  // and a body must flush its own. Only the low 8 bits of the result reach the status.
  if (options.program.empty()) _exit(options.body());
  execvpe(exec.argv[0], exec.argv.data(), exec.envp.data());
  _exit(127);
}

}  // namespace

Child::Child(const ChildOptions& options) {
  const ExecArguments exec(options);
  int pipe_fds[2] = {-1, -1};
  if ((options.output == Stream::kPipe || options.error == Stream::kPipe) &&
      pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int error_fds[2] = {-1, -1};
  if (options.error == Stream::kErrorPipe && pipe2(error_fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int slave = -1;
  if (options.input == Stream::kTerminal || options.output == Stream::kTerminal ||
      options.error == Stream::kTerminal) {
    if (openpty(&terminal_, &slave, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Read before the fork, so the child cannot have changed them yet.
    tcgetattr(slave, &settings_at_start_);
  }
  pid_ = fork();
  if (pid_ == 0) become_child(options, exec, pipe_fds, error_fds, terminal_, slave);
  if (slave >= 0) close(slave);
  // While the parent held a write end, reading would never reach the end of the pipe.
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (error_fds[1] >= 0) close(error_fds[1]);
  error_ = error_fds[0];
  // output_ can be the same descriptor as terminal_; stop_reading then leaves it open for type and
  // the destructor.
  output_ = pipe_fds[0] >= 0 ? pipe_fds[0] : options.output == Stream::kTerminal ? terminal_ : -1;
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

Child::~Child() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  stop_reading();
  if (error_ >= 0) close(error_);
  if (terminal_ >= 0) close(terminal_);
}

void Child::send_signal(int signal_number) { kill(pid_, signal_number); }

void Child::type(std::string_view keys) {
  if (terminal_ < 0) throw std::logic_error("the child has no terminal");
  while (!keys.empty()) {
    const ssize_t written = write(terminal_, keys.data(), keys.size());
    if (written < 0 && errno != EINTR) throw std::runtime_error("typing failed");
    if (written > 0) keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

termios Child::terminal_settings() const {
  termios now{};
  tcgetattr(terminal_, &now);
  return now;
}

void Child::stop_reading() {
  if (output_ >= 0 && output_ != terminal_) close(output_);
  output_ = -1;
}

bool Child::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // ended drains the last output, so done is asked once more: the awaited text may have come
    // just before the exit.
    if (ended()) return done();
    if (std::chrono::steady_clock::now() > until) return false;
    collect(1);
  }
  return true;
}

void Child::pause_for(std::chrono::milliseconds time) {
  // The condition never holds, so only the limit or the child's end stops the wait.
  wait_until([] { return false; }, time);
}

bool Child::wait_for_end(std::chrono::milliseconds limit) {
  return wait_until([this] { return ended(); }, limit);
}

bool Child::ended() {
  if (status_ >= 0) return true;
  int wait_status = 0;
  if (waitpid(pid_, &wait_status, WNOHANG) != pid_) return false;
  record_end(wait_status);
  return true;
}

bool Child::wait_for_stop() {
  if (status_ >= 0) return false;
  int wait_status = 0;
  while (waitpid(pid_, &wait_status, WUNTRACED) < 0) {
    if (errno != EINTR) return false;
  }
  if (WIFSTOPPED(wait_status)) return true;
  // This waitpid has reaped the child, so its end must be recorded now; it cannot be fetched
  // again.
  record_end(wait_status);
  return false;
}

int Child::finish() {
  if (status_ >= 0) return status_;
  // Read to the end first: a child whose output fills the pipe waits for the reader.
  while ((output_ >= 0 || error_ >= 0) && collect(-1)) {
  }
  int wait_status = 0;
  while (waitpid(pid_, &wait_status, 0) < 0) {
    if (errno != EINTR) return status_;
  }
  record_end(wait_status);
  return status_;
}

void Child::record_end(int wait_status) {
  // Death by SIGKILL (9) gives 137. Output still in the pipe is then read without blocking.
  status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  while (collect(0)) {
  }
}

// Reads what is there within `wait_ms` (-1: until something comes or the output ends); false
// when nothing came.
bool Child::collect(int wait_ms) {
  if (output_ < 0 && error_ < 0) {
    if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    return false;
  }
  // poll skips entries with a negative descriptor, so a closed stream needs no special case.
  pollfd ready[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
  if (poll(ready, 2, wait_ms) <= 0) return false;
  bool came = false;
  char bytes[65536];
  for (pollfd& stream : ready) {
    // POLLHUP counts too: a pipe closed with nothing left in it may report no POLLIN, and only the
    // read shows its end.
    if (stream.fd < 0 || (stream.revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t got = read(stream.fd, bytes, sizeof bytes);
    if (got > 0) {
      (stream.fd == output_ ? output_bytes_ : error_bytes_)
          .append(bytes, static_cast<std::size_t>(got));
      came = true;
    } else if (got < 0 && errno == EINTR) {
      came = true;
    } else if (stream.fd == error_) {
      // Standard error's own pipe is at its end: it is read no more.
      close(error_);
      error_ = -1;
      // While output is open, the end of standard error counts as progress, so that finish reads
      // on.
      came = output_ >= 0 || came;
    }
  }
  return came;
}

RunResult run_child(const ChildOptions& options) {
  Child child(options);
  child.finish();
  return {child.status(), child.output(), child.error_output()};
}

RunResult run_ketra(const std::filesystem::path& directory,
                    const std::vector<std::string>& arguments) {
  // The child changes directory before the exec, so a relative KETRA_BINARY containing a slash
  // would be resolved from `directory`.
  ChildOptions options{.program = {KETRA_BINARY}, .directory = directory};
  options.program.insert(options.program.end(), arguments.begin(), arguments.end());
  return run_child(options);
}

RunResult run_in_child(int (*body)()) { return run_child({.body = body}); }

std::string mask_code_locations(std::string text) {
  // Matches upper-case hex digits only; " an Adresse 01AF:2B3C" is masked, lower-case digits stay.
  static const std::regex location(" an Adresse [0-9A-F]{4}:[0-9A-F]{4}");
  return std::regex_replace(text, location, " an Adresse XXXX:XXXX");
}

std::string banner_lines() {
  return crlf_lines({"", "Ketra - Logs von Trevisor nach Tagen sortieren.",
                     "Ketra-Entwickler, Version 1.0 vom 1. Juni 2006.",
                     "Siehe auch https://ketra.example.org/"});
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Advancing by one finds overlaps: "aa" stands twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::size_t line_count(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  // A last line without LF is not counted: "a\nb" gives 1.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& line : lines) joined += line + "\r\n";
  return joined;
}

}  // namespace ketra_test
