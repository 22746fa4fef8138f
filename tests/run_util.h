// Test helpers: a scoped temporary directory, file bytes, and running a child process: the built
// binary, another program, or a function of this binary in a forked copy of it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ketra_test {

// A fresh directory under the system's temporary directory, entered for the test's lifetime and
// removed afterwards.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

struct RunResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output, byte for byte
  std::string error;   // standard error, when it went to a pipe of its own (kErrorPipe)
};

// Where a standard stream of a child goes: the test's own, /dev/null, a pipe to the test (output
// only, or standard error into the same pipe as the output), a pipe of its own (standard error
// only, read as error_output), or the pseudo-terminal of the child.
enum class Stream { kInherit, kNull, kPipe, kErrorPipe, kTerminal };

// What a child runs, where, and with which streams.
struct ChildOptions {
  // The program and its arguments, looked up in PATH; when empty, `body` runs in a forked copy
  // of the test binary and its result is the exit status.
  std::vector<std::string> program{};
  std::function<int()> body{};
  // The child's working directory; empty: the test's.
  std::filesystem::path directory{};
  // "NAME=value" entries of the program's environment, added to the test's or in place of its
  // entries of the same names; a "NAME" without "=" leaves NAME out of the environment.
  std::vector<std::string> environment{};
  Stream input = Stream::kNull;
  Stream output = Stream::kPipe;
  Stream error = Stream::kInherit;
  // The child leads a process group of its own (a child on a terminal always leads a session).
  bool own_process_group = false;
};

// A running child. When a stream is the terminal, a pseudo-terminal is opened and becomes the
// child's controlling terminal; the test types on its other side and reads what it shows.
class Child {
 public:
  // Starts the child; throws std::runtime_error when it cannot. A program that cannot be
  // started ends with status 127, a directory that cannot be entered with 126.
  explicit Child(const ChildOptions& options);
  // Kills a child that still runs, and reaps it.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void send_signal(int signal_number);
  // Types `keys` on the terminal.
  void type(std::string_view keys);
  // The terminal's settings before the child started, and now (read on the test's side, which
  // on Linux reports those of the child's side).
  const termios& terminal_settings_at_start() const { return settings_at_start_; }
  termios terminal_settings() const;
  // Stops reading the output: the child's next write meets a broken pipe.
  void stop_reading();

  // Collects output until `done` holds or the child ends; false when neither comes in time.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Collects output for `time`.
  void pause_for(std::chrono::milliseconds time);
  // Waits for the end; false when it does not come in time.
  bool wait_for_end(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // True once the child has ended (its output then all collected).
  bool ended();
  // Waits until the child stops on a signal; false when it ends instead.
  bool wait_for_stop();
  // Collects all output and waits for the end, however long; returns the status.
  int finish();

  // The exit status, or 128 + signal; -1 while the child runs.
  int status() const { return status_; }
  const std::string& output() const { return output_bytes_; }
  // What standard error wrote, when it went to a pipe of its own.
  const std::string& error_output() const { return error_bytes_; }

 private:
  void open_terminal(const ChildOptions& options);
  bool collect(int wait_ms);
  void record_end(int wait_status);

  pid_t pid_ = -1;
  int terminal_ = -1;
  int output_ = -1;
  int error_ = -1;
  termios settings_at_start_{};
  int status_ = -1;
  std::string output_bytes_;
  std::string error_bytes_;
};

// Runs a child to its end: its status and its output.
RunResult run_child(const ChildOptions& options);

// Runs the ketra binary in `directory` with `arguments`, standard input from /dev/null and
// standard output captured.
RunResult run_ketra(const std::filesystem::path& directory,
                    const std::vector<std::string>& arguments = {});

// Runs `body` in a child process with standard input from /dev/null and standard output
// captured; the status is what the child's exit gives.
RunResult run_in_child(int (*body)());

// The termination message line with its code location replaced by "XXXX:XXXX".
std::string mask_code_locations(std::string text);

// How often `part` stands in `text`, overlaps counted.
std::size_t count_of(const std::string& text, const std::string& part);
// The number of LF bytes in the file `path`.
std::size_t line_count(const std::filesystem::path& path);

// Lines joined with CR LF, each ended by it.
std::string crlf_lines(const std::vector<std::string>& lines);

// The banner's four lines as a redirected console shows them.
std::string banner_lines();

}  // namespace ketra_test
