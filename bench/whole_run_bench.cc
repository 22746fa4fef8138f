// Whole-run benchmark: a generated corpus of daily archives (about 1 GB of log over 30 days by
// default) handled by the ketra binary, against `gzip -dc` over the same archives; or, in the
// small mode, many small archives, where the cost per archive (syncs, ledger, journal) shows.
// Usage: whole_run_bench [DAYS] [BYTES_PER_DAY] [WORK_DIR]
//        whole_run_bench small [ARCHIVES] [BYTES_PER_ARCHIVE] [WORK_DIR]
// KETRA_BENCH_BINARY, when set, names the ketra binary to time instead of the one built here.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/log_corpus.h"

namespace fs = std::filesystem;

namespace {

struct Timed {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

// Runs argv in `directory`, standard output to `output` (or /dev/null), and measures it.
Timed run_timed(const std::vector<std::string>& argv, const fs::path& directory,
                const char* output = "/dev/null") {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (!freopen(output, "w", stdout)) _exit(126);
    if (!freopen("/dev/null", "r", stdin)) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Timed timed;
  timed.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timed.peak_kib = usage.ru_maxrss;
  timed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return timed;
}

// The ketra binary to time.
std::string ketra_binary() {
  const char* chosen = std::getenv("KETRA_BENCH_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : KETRA_BINARY;
}

// Times one ketra run over the archives in `logs`, from a fresh working directory in `work`.
Timed time_ketra(const fs::path& work, const fs::path& logs) {
  fs::remove_all(work / "run");
  fs::create_directories(work / "run");
  std::ofstream(work / "run" / "ketra.pfd") << logs.string() << "\r\n";
  return run_timed({ketra_binary()}, work / "run", (work / "console.txt").c_str());
}

// Many small archives of one day each: every archive makes a day file, syncs it, notes it in the
// journal and gets its ledger line, so the time per archive is that of the bookkeeping.
int small_archives(int argc, char** argv) {
  const int archives = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::uint64_t bytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2000ull;
  const fs::path work =
      argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path() / "ketra-bench-small";
  fs::remove_all(work);
  ketra_corpus::CorpusOptions options;
  options.directory = work / "logs";
  options.days = archives;
  options.bytes_per_day = bytes;
  options.first_year = 1990;
  if (fs::exists(fs::path(KETRA_DATA_DIR) / "access-2015-05.log")) {
    options.template_log = fs::path(KETRA_DATA_DIR) / "access-2015-05.log";
  }
  std::printf("generating %d archives of %llu bytes of log each ...\n", archives,
              static_cast<unsigned long long>(bytes));
  const double log_mb = static_cast<double>(ketra_corpus::write_corpus(options)) / 1e6;

  const Timed ketra = time_ketra(work, options.directory);
  std::printf("log: %.1f MB in %d archives\n", log_mb, archives);
  std::printf("ketra whole run:     %.2f s, %.2f ms per archive, peak memory %.1f MB, exit %d\n",
              ketra.seconds, ketra.seconds * 1e3 / archives,
              static_cast<double>(ketra.peak_kib) / 1024.0, ketra.status);
  fs::remove_all(work);
  return ketra.status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "small") return small_archives(argc, argv);
  const int days = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::uint64_t bytes_per_day =
      argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 36'000'000ull;
  const fs::path work = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "ketra-bench";
  fs::remove_all(work);
  fs::create_directories(work / "run");

  const fs::path logs = work / "logs";
  const double log_mb = ketra_corpus::write_bench_corpus(
      logs, days, bytes_per_day, fs::path(KETRA_DATA_DIR) / "access-2015-05.log");

  // gzip -dc over the same archives, one process for all, output thrown away.
  std::vector<std::string> gzip_argv = {"gzip", "-dc"};
  for (const auto& entry : fs::directory_iterator(logs)) {
    gzip_argv.push_back(entry.path().string());
  }
  const Timed gzip = run_timed(gzip_argv, work);

  const Timed ketra = time_ketra(work, logs);

  std::printf("log: %.1f MB in %d archives\n", log_mb, days);
  std::printf("gzip -dc >/dev/null: %.2f s, %.0f MB/s\n", gzip.seconds, log_mb / gzip.seconds);
  std::printf("ketra whole run:     %.2f s, %.0f MB/s, peak memory %.1f MB, exit %d\n",
              ketra.seconds, log_mb / ketra.seconds, static_cast<double>(ketra.peak_kib) / 1024.0,
              ketra.status);
  std::printf("ratio ketra / gzip:  %.2f (target at most 1.5)\n", ketra.seconds / gzip.seconds);
  fs::remove_all(work);
  return ketra.status == 0 ? 0 : 1;
}
