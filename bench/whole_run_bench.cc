// Whole-run benchmark: a generated corpus of daily archives (about 1 GB of log over 30 days by
// default) handled by the ketra binary, each run paired with `gzip -dc` over the same archives,
// with `zcat | mawk` splitting them into one file per day (bench/zcat_mawk_split.sh) and with the
// disk's limit: the bytes of the run's day files written into as many fresh files, each in one
// stream and put on disk with one fdatasync; the median of the ratios over PAIRS pairs. In the
// small mode, many small archives paired with `gzip -dc` and the limit, where the cost per
// archive (syncs, ledger, journal) shows.
// Usage: whole_run_bench [DAYS] [BYTES_PER_DAY] [WORK_DIR] [PAIRS]
//        whole_run_bench small [ARCHIVES] [BYTES_PER_ARCHIVE] [WORK_DIR] [PAIRS]
// KETRA_BENCH_BINARY, when set, names the ketra binary to time instead of the one built here.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_arguments.h"
#include "corpus/log_corpus.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: whole_run_bench [DAYS] [BYTES_PER_DAY] [WORK_DIR] [PAIRS]\n"
    "       whole_run_bench small [ARCHIVES] [BYTES_PER_ARCHIVE] [WORK_DIR] [PAIRS]\n"
    "Times ketra over DAYS (default 30) generated daily archives of BYTES_PER_DAY (default\n"
    "36000000) bytes of log against gzip -dc, zcat | mawk and the disk's limit (the run's\n"
    "day-file bytes written into as many files, one fdatasync each), the median over PAIRS\n"
    "(default 5) pairs; small: ARCHIVES (default 2000) archives of BYTES_PER_ARCHIVE (default\n"
    "2000) bytes against gzip -dc and the limit. WORK_DIR (default TMPDIR/ketra-bench, or\n"
    "ketra-bench-small) is removed first and at the end. KETRA_BENCH_BINARY names another\n"
    "ketra binary to time.\n";

struct Timed {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

// Runs argv in `directory`, standard output to `output` (or /dev/null), and measures it.
Timed run_timed(const std::vector<std::string>& argv, const fs::path& directory,
                const char* output = "/dev/null") {
  // Whatever waits in the buffer would be written again by the child's freopen.
  std::fflush(stdout);
  // What the runs before left for the disk (the split files of zcat|mawk, the blocks of removed
  // working directories) is written now rather than during this run.
  ::sync();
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
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timed.peak_kib = usage.ru_maxrss;
  timed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return timed;
}

// The ketra binary to time.
std::string ketra_binary() {
  const char* chosen = std::getenv("KETRA_BENCH_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : KETRA_BINARY;
}

// Gives the disk `seconds` to settle: blocks freed in large numbers just before (hundreds of
// megabytes of day files, the files of an earlier bench) keep the disk slower for some seconds
// while they are discarded, which would be charged to the run that follows.
void settle_disk(int seconds) {
  ::sync();
  ::sleep(static_cast<unsigned>(seconds));
}

// Removes the directory `path` of an earlier run and lets the disk settle after it.
void remove_and_settle(const fs::path& path) {
  fs::remove_all(path);
  settle_disk(10);
}

// Times one ketra run over the archives in `logs`, from a fresh working directory in `work`.
Timed time_ketra(const fs::path& work, const fs::path& logs) {
  remove_and_settle(work / "run");
  fs::create_directories(work / "run");
  std::ofstream(work / "run" / "ketra.pfd") << logs.string() << "\r\n";
  return run_timed({ketra_binary()}, work / "run", (work / "console.txt").c_str());
}

// Lets the disk settle after the setup, which removed the files of an earlier bench.
void let_disk_settle() {
  constexpr int kSeconds = 15;
  std::printf("letting the disk settle (%d s) ...\n", kSeconds);
  std::fflush(stdout);
  settle_disk(kSeconds);
}

// The median of `values` (not empty).
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The archives in `logs`, in name order.
std::vector<std::string> archive_paths(const fs::path& logs) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(logs)) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// gzip -dc over every archive, one process for all, output thrown away.
Timed time_gzip(const fs::path& work, const std::vector<std::string>& archives) {
  std::vector<std::string> argv = {"gzip", "-dc"};
  argv.insert(argv.end(), archives.begin(), archives.end());
  return run_timed(argv, work);
}

// zcat | mawk splitting every archive into one file per day, in a fresh directory in `work`.
Timed time_zcat_mawk(const fs::path& work, const std::vector<std::string>& archives) {
  const fs::path split = work / "split";
  remove_and_settle(split);
  fs::create_directories(split);
  std::vector<std::string> argv = {"bash", KETRA_DATA_DIR "/../../bench/zcat_mawk_split.sh"};
  argv.insert(argv.end(), archives.begin(), archives.end());
  return run_timed(argv, split);
}

// The disk's limit for a run: the bytes of its day files (the .dls files in `run`) written into
// as many fresh files in `work`/limit, each in one stream of 1 MiB writes and put on disk with
// one fdatasync. The day files are read from the page cache, which costs little beside the disk.
Timed time_limit(const fs::path& work, const fs::path& run) {
  const fs::path limit = work / "limit";
  remove_and_settle(limit);
  fs::create_directories(limit);
  std::vector<fs::path> day_files;
  for (const auto& entry : fs::directory_iterator(run)) {
    if (entry.path().extension() == ".dls") day_files.push_back(entry.path());
  }
  std::sort(day_files.begin(), day_files.end());
  std::vector<char> buffer(1 << 20);
  ::sync();
  Timed timed;
  timed.status = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const fs::path& from : day_files) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out =
        ::open((limit / from.filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) timed.status = 1;
    for (ssize_t got;
         in >= 0 && out >= 0 && (got = ::read(in, buffer.data(), buffer.size())) > 0;) {
      if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) timed.status = 1;
    }
    if (out >= 0 && ::fdatasync(out) != 0) timed.status = 1;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
  }
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return timed;
}

// Many small archives of one day each: every archive makes a day file, syncs it, notes it in the
// journal and gets its ledger line, so the time per archive is that of the bookkeeping.
int small_archives(int argc, char** argv) {
  ketra_bench::Arguments arguments(argc, argv, kUsage, 2);
  const int archives = static_cast<int>(arguments.number(0, 2000, 1, 1'000'000));
  const auto bytes = static_cast<std::uint64_t>(arguments.number(1, 2000));
  const fs::path work = arguments.path(2, fs::temp_directory_path() / "ketra-bench-small");
  const int pairs = static_cast<int>(arguments.number(3, 5, 1, 1'000));
  arguments.check_none_left();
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

  let_disk_settle();
  const std::vector<std::string> paths = archive_paths(options.directory);
  std::vector<double> ratios;
  std::vector<double> limit_ratios;
  Timed ketra;
  for (int pair = 0; pair < pairs; ++pair) {
    const Timed gzip = time_gzip(work, paths);
    ketra = time_ketra(work, options.directory);
    if (ketra.status != 0) break;
    const Timed limit = time_limit(work, work / "run");
    ratios.push_back(ketra.seconds / gzip.seconds);
    limit_ratios.push_back(ketra.seconds / limit.seconds);
    std::printf(
        "pair %d: gzip -dc %.3f s, ketra %.3f s (%.2f ms per archive), limit %.3f s, "
        "ratios %.2f and %.2f\n",
        pair + 1, gzip.seconds, ketra.seconds, ketra.seconds * 1e3 / archives, limit.seconds,
        ratios.back(), limit_ratios.back());
  }
  std::printf("log: %.1f MB in %d archives\n", log_mb, archives);
  std::printf("ketra peak memory %.1f MB, exit %d\n", static_cast<double>(ketra.peak_kib) / 1024.0,
              ketra.status);
  if (!ratios.empty()) {
    std::printf("median ratio ketra / gzip -dc over %zu pairs: %.2f (target at most 0.8)\n",
                ratios.size(), median(ratios));
    std::printf("median ratio ketra / limit: %.2f\n", median(limit_ratios));
  }
  fs::remove_all(work);
  return ketra.status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "small") return small_archives(argc, argv);
  ketra_bench::Arguments arguments(argc, argv, kUsage);
  const int days = static_cast<int>(arguments.number(0, 30, 1, 100'000));
  const auto bytes_per_day = static_cast<std::uint64_t>(arguments.number(1, 36'000'000));
  const fs::path work = arguments.path(2, fs::temp_directory_path() / "ketra-bench");
  const int pairs = static_cast<int>(arguments.number(3, 5, 1, 1'000));
  arguments.check_none_left();
  fs::remove_all(work);
  fs::create_directories(work);

  const fs::path logs = work / "logs";
  const double log_mb = ketra_corpus::write_bench_corpus(
      logs, days, bytes_per_day, fs::path(KETRA_DATA_DIR) / "access-2015-05.log");

  let_disk_settle();
  const std::vector<std::string> paths = archive_paths(logs);
  std::vector<double> gzip_ratios;
  std::vector<double> awk_ratios;
  std::vector<double> limit_ratios;
  long peak_kib = 0;
  Timed ketra;
  for (int pair = 0; pair < pairs; ++pair) {
    const Timed gzip = time_gzip(work, paths);
    ketra = time_ketra(work, logs);
    if (ketra.status != 0) break;
    const Timed limit = time_limit(work, work / "run");
    const Timed split = time_zcat_mawk(work, paths);
    peak_kib = std::max(peak_kib, ketra.peak_kib);
    gzip_ratios.push_back(ketra.seconds / gzip.seconds);
    awk_ratios.push_back(ketra.seconds / split.seconds);
    limit_ratios.push_back(ketra.seconds / limit.seconds);
    std::printf(
        "pair %d: gzip -dc %.2f s, ketra %.2f s (%.0f MB/s), limit %.2f s, zcat|mawk %.2f s\n",
        pair + 1, gzip.seconds, ketra.seconds, log_mb / ketra.seconds, limit.seconds,
        split.seconds);
  }
  std::printf("log: %.1f MB in %d archives\n", log_mb, days);
  std::printf("ketra peak memory %.1f MB (target at most 64), exit %d\n",
              static_cast<double>(peak_kib) / 1024.0, ketra.status);
  if (!gzip_ratios.empty()) {
    std::printf("median ratio ketra / gzip -dc over %zu pairs: %.2f (target at most 0.7)\n",
                gzip_ratios.size(), median(gzip_ratios));
    std::printf("median ratio ketra / zcat|mawk: %.2f\n", median(awk_ratios));
    std::printf("median ratio ketra / limit: %.2f (target at most 1.15)\n", median(limit_ratios));
  }
  fs::remove_all(work);
  return ketra.status == 0 ? 0 : 1;
}
