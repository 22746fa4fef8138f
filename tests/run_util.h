// Test helpers: a scoped temporary directory, file bytes, and running the built binary.
#pragma once

#include <filesystem>
#include <string>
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
};

// Runs the ketra binary in `directory` with `arguments`, standard input from /dev/null and
// standard output captured.
RunResult run_ketra(const std::filesystem::path& directory,
                    const std::vector<std::string>& arguments = {});

// Runs `body` in a child process with standard input from /dev/null and standard output
// captured; the status is what the child's exit gives.
RunResult run_in_child(int (*body)());

// The termination message line with its code location replaced by "XXXX:XXXX".
std::string mask_code_locations(std::string text);

// Lines joined with CR LF, each ended by it.
std::string crlf_lines(const std::vector<std::string>& lines);

}  // namespace ketra_test
