// The start-up checks: the messages and exit status when the program cannot run.
#include "support/startup_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/requests.h"
#include "run_util.h"

extern char** environ;

namespace ketra {
namespace {

// The checks must meet the state of a fresh process, so this binary is started anew to make
// them, under the limit that the variable names, before any test has run.
constexpr const char* kLimitVariable = "KETRA_TEST_STARTUP_LIMIT";

// The address space the process holds now, in bytes.
rlim_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

void apply_limit(const char* limit) {
  if (std::strcmp(limit, "descriptors") == 0) {
    // Standard input, output and error are open: no further descriptor can be had.
    const rlimit three{3, 3};
    setrlimit(RLIMIT_NOFILE, &three);
  } else if (std::strcmp(limit, "memory") == 0) {
    const rlim_t bytes = address_space_in_use() + kWorkingMemoryBytes / 2;
    const rlimit tight{bytes, bytes};
    setrlimit(RLIMIT_AS, &tight);
  }
}

[[maybe_unused]] const bool g_runs_as_startup_child = [] {
  if (const char* limit = std::getenv(kLimitVariable)) {
    apply_limit(limit);
    _exit(startup_checks().value_or(0));
  }
  return false;
}();

// Starts this binary anew under `limit`, standard input from /dev/null, standard output
// captured.
ketra_test::RunResult run_startup_child(const std::string& limit) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  // Under AddressSanitizer a failed allocation must come back as none, as it does without.
  std::string sanitizer = "ASAN_OPTIONS=allocator_may_return_null=1";
  std::vector<std::string> environment = {std::string(kLimitVariable) + "=" + limit};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) == 0) {
      sanitizer = std::string(*entry) + ":allocator_may_return_null=1";
    } else {
      environment.emplace_back(*entry);
    }
  }
  environment.push_back(sanitizer);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = std::filesystem::read_symlink("/proc/self/exe").string();
  char* argv[] = {binary.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  ketra_test::RunResult result;
  char buffer[4096];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  if (spawned != 0) return result;
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST(StartupChecks, MessageAndStatusForEachCondition) {
  struct Case {
    const char* limit;
    int status;
    std::string output;
  } cases[] = {
      {"none", 0, ""},
      {"descriptors", 255, "\r\nFehler w\x84hrend der Laufzeitinitialisierung\r\n"},
      {"memory", 255, "\r\nSpeicherkapazit\x84t reicht nicht aus\r\n"},
  };
  for (const auto& c : cases) {
    const auto result = run_startup_child(c.limit);
    EXPECT_EQ(result.status, c.status) << c.limit;
    EXPECT_EQ(result.output, c.output) << c.limit;
  }
}

TEST(StartupChecks, BreakSignalsAreRecordedAfterThem) {
  const auto result = ketra_test::run_in_child([] {
    if (startup_checks().has_value()) return 2;
    raise(SIGINT);
    return g_pending_requests.load() == kRequestBreak ? 0 : 1;
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
}

}  // namespace
}  // namespace ketra
