// The start-up checks: the messages and exit status when the program cannot run.
#include "support/runtime/startup_checks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/requests.h"
#include "run_util.h"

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
  // Under AddressSanitizer a failed allocation must come back as none, as it does without.
  std::string sanitizer = "ASAN_OPTIONS=";
  if (const char* own = std::getenv("ASAN_OPTIONS"); own != nullptr && *own != '\0') {
    sanitizer.append(own).append(":");
  }
  sanitizer += "allocator_may_return_null=1";
  return ketra_test::run_child(
      {.program = {std::filesystem::read_symlink("/proc/self/exe").string()},
       .environment = {std::string(kLimitVariable) + "=" + limit, sanitizer}});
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
