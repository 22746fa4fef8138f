// Statement-check benchmark: counts the statement checks of a whole run over a generated corpus
// and times that many checks alone, against the time of the whole run of the ketra binary.
// Usage: statement_check_bench [DAYS] [BYTES_PER_DAY] [WORK_DIR]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/run_driver.h"
#include "bench_arguments.h"
#include "corpus/log_corpus.h"
#include "support/runtime/statement_check.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The share must stay below this for a PASS; a share exactly equal to it fails, because both
// comparisons at the end of main are strict.
constexpr double kLimitShare = 0.02;
// Both timings in main keep the smallest of this many tries, since other work on the machine can
// only lengthen a try.
constexpr int kRepeats = 3;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh run directory whose path file names `logs`.
fs::path fresh_run_directory(const fs::path& work, const char* name, const fs::path& logs) {
  const fs::path run = work / name;
  // Each run starts without the ledger, journal and day files of the one before; otherwise a
  // repeat would find its archives already recorded and have less to do.
  fs::remove_all(run);
  fs::create_directories(run);
  // The temporary stream is closed at the end of this statement, so the path is in the file before
  // any run looks for it.
  std::ofstream(run / "ketra.pfd") << logs.string() << "\r\n";
  return run;
}

// The whole run of the binary, console and keyboard on /dev/null; its time, or -1 on failure.
double time_binary_run(const fs::path& run) {
  // The clock starts before the fork, so the cost of starting the process is part of the whole
  // run.
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    // _exit leaves alone the stdio buffers copied by the fork, so text waiting in the parent is
    // not written twice. Its nonzero status reaches the parent as a failed run.
    if (chdir(run.c_str()) != 0) _exit(126);
    execl(KETRA_BINARY, KETRA_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = seconds_since(start);
  // A run that leaves an archive unhandled ends with status 3 and so counts as failed too: its
  // time would not cover the full work.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The checks of one whole run made in this process, every check counted.
std::int64_t count_checks_of_run(const fs::path& run) {
  // Text still buffered here would otherwise be flushed after descriptor 1 points to /dev/null,
  // and be lost.
  std::fflush(stdout);
  const int saved_stdout = dup(1);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  const fs::path previous = fs::current_path();
  // The run finds ketra.pfd by its bare name, so this process has to stand in the run directory
  // until ketra_main returns.
  fs::current_path(run);
  std::int64_t checks = 0;
  ketra::count_statement_checks(&checks);
  const int status = ketra::ketra_main({});
  // The counter is a local variable, so its address is withdrawn before this function returns.
  ketra::count_statement_checks(nullptr);
  fs::current_path(previous);
  dup2(saved_stdout, 1);
  close(saved_stdout);
  close(null);
  return status == 0 ? checks : -1;
}

// The time of `checks` statement checks with nothing pending, as the run makes them.
double time_checks(std::int64_t checks) {
  // ketra_main raises a start-watch request in this same variable, so it is cleared before the
  // clock starts.
  ketra::g_pending_requests.store(0);
  const auto start = Clock::now();
  for (std::int64_t i = 0; i < checks; ++i) ketra::statement_check();
  return seconds_since(start);
}

}  // namespace

constexpr char kUsage[] =
    "usage: statement_check_bench [DAYS] [BYTES_PER_DAY] [WORK_DIR]\n"
    "Runs ketra over DAYS (default 8) generated archives of BYTES_PER_DAY (default 25000000)\n"
    "bytes of log in WORK_DIR (default TMPDIR/ketra-check-bench, emptied first), counting its\n"
    "statement checks, and prints their cost against the whole run.\n";

int main(int argc, char** argv) {
  ketra_bench::Arguments arguments(argc, argv, kUsage);
  const int days = static_cast<int>(arguments.number(0, 8, 1, 100'000));
  const auto bytes_per_day = static_cast<std::uint64_t>(arguments.number(1, 25'000'000));
  const fs::path work = arguments.path(2, fs::temp_directory_path() / "ketra-check-bench");
  arguments.check_none_left();
  // Whatever WORK_DIR names is deleted with all its contents, here and after a successful
  // measurement.
  fs::remove_all(work);

  const fs::path logs = work / "logs";
  const double log_mb = ketra_corpus::write_bench_corpus(
      logs, days, bytes_per_day, fs::path(KETRA_DATA_DIR) / "access-2015-05.log");

  // Larger than any real time, so the first repeat always replaces it.
  double run_seconds = 1e300;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    const double seconds = time_binary_run(fresh_run_directory(work, "run", logs));
    if (seconds < 0) {
      std::printf("the whole run of %s failed\n", KETRA_BINARY);
      return 1;
    }
    run_seconds = std::min(run_seconds, seconds);
  }

  const auto counting_start = Clock::now();
  const std::int64_t checks =
      count_checks_of_run(fresh_run_directory(work, "counted", logs));
  // This time is only printed; the share uses the runs of the binary, which carry no counting.
  const double counting_seconds = seconds_since(counting_start);
  if (checks < 0) {
    std::printf("the counted run failed\n");
    return 1;
  }

  double check_seconds = 1e300;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    check_seconds = std::min(check_seconds, time_checks(checks));
  }
  // For example, 0.03 s of checks beside a run of 2.0 s gives 0.015, printed as 1.500 % and PASS;
  // 0.04 s gives 0.02 and FAIL.
  const double share = check_seconds / run_seconds;

  std::printf("log: %.1f MB in %d archives\n", log_mb, days);
  std::printf("whole run of the binary (best of %d): %.3f s\n", kRepeats, run_seconds);
  std::printf("statement checks in one run:          %lld (%.0f per MB of log)\n",
              static_cast<long long>(checks), static_cast<double>(checks) / log_mb);
  std::printf("the run with every check counted:     %.3f s\n", counting_seconds);
  std::printf("that many checks alone (best of %d):   %.4f s, %.2f ns each\n", kRepeats,
              check_seconds, check_seconds / static_cast<double>(checks) * 1e9);
  std::printf("share of the whole run:               %.3f %% (limit %.0f %%): %s\n", share * 100.0,
              kLimitShare * 100.0, share < kLimitShare ? "PASS" : "FAIL");
  fs::remove_all(work);
  return share < kLimitShare ? 0 : 1;
}
