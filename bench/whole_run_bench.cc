// Whole-run benchmark: the ketra binary over a generated corpus of gzip archives, each run paired
// with baselines over the same archives or the same bytes (ketra first, then each baseline, pair
// after pair), and the median of the ratios over PAIRS pairs. The modes:
//   (default) about 1 GB of log in 30 daily archives, against `gzip -dc`, `zcat | mawk`
//             splitting them into one file per day (bench/zcat_mawk_split.sh), the disk's limit
//             (the run's day-file bytes written into as many fresh files one after another, one
//             fdatasync each), the same files written by one thread while another syncs each
//             as soon as it is written, in order, and, where fio is installed, fio writing the
//             same bytes into all those files at once, each fsync'ed;
//   ram       the same corpus with the working directory and the archives on /dev/shm, where
//             the CPU is the limit: against `igzip -dc` (ISA-L's inflater) and `gzip -dc`;
//   common    lines in the common log format (seven fields, so that each one becomes a record
//             of ketra.err), against the run's day-file and ketra.err bytes written anew with an
//             fsync per file;
//   tiny      3,650 archives of 500 lines, one day each, against their day files written anew
//             with an fsync each, and the cost per archive;
//   small     many small archives of a given size against `gzip -dc` and the limit.
// Each mode prints ketra's wall, user and system time, its context switches and its peak memory
// (from wait4); CONTRIBUTING.md shows how to see them per thread, over the archives that
// KETRA_BENCH_KEEP keeps. KETRA_BENCH_BINARY, when set, names the ketra binary to time instead of
// the one built here.
// Usage: whole_run_bench [ram|common|tiny|small] [COUNT] [SIZE] [WORK_DIR] [PAIRS] (see --help)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_arguments.h"
#include "corpus/log_corpus.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: whole_run_bench [DAYS] [BYTES_PER_DAY] [WORK_DIR] [PAIRS]\n"
    "       whole_run_bench ram [DAYS] [BYTES_PER_DAY] [WORK_DIR] [PAIRS]\n"
    "       whole_run_bench common [ARCHIVES] [LINES_PER_ARCHIVE] [WORK_DIR] [PAIRS]\n"
    "       whole_run_bench tiny [ARCHIVES] [LINES_PER_ARCHIVE] [WORK_DIR] [PAIRS]\n"
    "       whole_run_bench small [ARCHIVES] [BYTES_PER_ARCHIVE] [WORK_DIR] [PAIRS]\n"
    "Times ketra over generated archives, each run paired with baselines over the same\n"
    "archives or bytes, and prints the median ratios over PAIRS (default 5) pairs, ketra's\n"
    "user and system CPU time, context switches and peak memory.\n"
    "  (default) DAYS (default 30) daily archives of BYTES_PER_DAY (default 36000000) bytes of\n"
    "         log, against gzip -dc, zcat | mawk, the disk's limit (the run's day-file bytes\n"
    "         written into as many files one after another, one fdatasync each), the same\n"
    "         files written by one thread while another syncs each as soon as it is written, in\n"
    "         order, and, where fio is installed, fio writing those bytes into all the files at\n"
    "         once, each fsync'ed.\n"
    "  ram    the same corpus with WORK_DIR (default /dev/shm/ketra-bench-ram) on a RAM disk,\n"
    "         against igzip -dc (Debian package isal; left out when missing) and gzip -dc.\n"
    "  common ARCHIVES (default 5) of LINES_PER_ARCHIVE (default 100000) lines in the common\n"
    "         log format, each line a record in ketra.err, against the run's day-file and\n"
    "         ketra.err bytes written anew with an fsync per file.\n"
    "  tiny   ARCHIVES (default 3650) of LINES_PER_ARCHIVE (default 500) lines, one day each,\n"
    "         against their day files written anew with an fsync each; prints the cost per\n"
    "         archive, to compare `tiny 365` with `tiny 3650`.\n"
    "  small  ARCHIVES (default 2000) of BYTES_PER_ARCHIVE (default 2000) bytes, against\n"
    "         gzip -dc and the limit.\n"
    "WORK_DIR (default TMPDIR/ketra-bench, or ketra-bench-MODE) is removed first and at the\n"
    "end, unless KETRA_BENCH_KEEP is set: then it is kept, for profiling a run over the same\n"
    "archives per thread as CONTRIBUTING.md shows (perf, strace). KETRA_BENCH_BINARY names\n"
    "another ketra binary to time.\n";

struct Timed {
  double seconds = 0;
  double user_seconds = 0;
  double system_seconds = 0;
  long voluntary_switches = 0;    // the waits: for a lock, a sync, another thread
  long involuntary_switches = 0;  // preemptions
  long peak_kib = 0;
  int status = -1;
};

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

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
  timed.user_seconds = seconds_of(usage.ru_utime);
  timed.system_seconds = seconds_of(usage.ru_stime);
  timed.voluntary_switches = usage.ru_nvcsw;
  timed.involuntary_switches = usage.ru_nivcsw;
  timed.peak_kib = usage.ru_maxrss;
  timed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return timed;
}

// Whether `program` is an executable file in a directory of PATH.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    if (!directory.empty() && ::access((directory + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

// The ketra binary to time.
std::string ketra_binary() {
  const char* chosen = std::getenv("KETRA_BENCH_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : KETRA_BINARY;
}

// A mode's corpus and what the pairs share. `settle_seconds`: how long the disk gets after a
// directory of an earlier step is removed; blocks freed in large numbers (hundreds of megabytes
// of day files) keep a disk slower for some seconds while they are discarded, which would be
// charged to the step that follows. 0 on a RAM disk.
struct Bench {
  fs::path work;
  fs::path logs;
  int archives = 0;
  int pairs = 5;
  int settle_seconds = 10;
  double log_mb = 0;
  bool per_archive = false;  // print the cost per archive
};

// Removes the directory `path` of an earlier step, lets the disk settle and makes it anew.
void make_fresh(const Bench& bench, const fs::path& path) {
  fs::remove_all(path);
  ::sync();
  ::sleep(static_cast<unsigned>(bench.settle_seconds));
  fs::create_directories(path);
}

// Times one ketra run over the archives, from a fresh working directory `work`/run.
Timed time_ketra(const Bench& bench) {
  const fs::path run = bench.work / "run";
  make_fresh(bench, run);
  std::ofstream(run / "ketra.pfd") << bench.logs.string() << "\r\n";
  return run_timed({ketra_binary()}, run, (bench.work / "console.txt").c_str());
}

// Lets the disk settle after the setup, which removed the files of an earlier bench.
void let_disk_settle(const Bench& bench) {
  if (bench.settle_seconds == 0) return;
  const int seconds = bench.settle_seconds + 5;
  std::printf("letting the disk settle (%d s) ...\n", seconds);
  std::fflush(stdout);
  ::sync();
  ::sleep(static_cast<unsigned>(seconds));
}

// The median of `values` (not empty).
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median of `field` over `runs` (not empty).
double median_of(const std::vector<Timed>& runs, const std::function<double(const Timed&)>& field) {
  std::vector<double> values;
  for (const Timed& run : runs) values.push_back(field(run));
  return median(values);
}

// The archives in `logs`, in name order.
std::vector<std::string> archive_paths(const fs::path& logs) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(logs)) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The day files of the run in `run`, in name order, and its ketra.err when `with_report`.
std::vector<fs::path> written_files(const fs::path& run, bool with_report) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(run)) {
    if (entry.path().extension() == ".dls") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (with_report && fs::exists(run / "ketra.err")) files.push_back(run / "ketra.err");
  return files;
}

// `program` -dc (gzip or igzip) over every archive, one process for all, output thrown away.
Timed time_decompress(const Bench& bench, const std::string& program) {
  std::vector<std::string> argv = {program, "-dc"};
  const std::vector<std::string> archives = archive_paths(bench.logs);
  argv.insert(argv.end(), archives.begin(), archives.end());
  return run_timed(argv, bench.work);
}

// zcat | mawk splitting every archive into one file per day, in a fresh directory in `work`.
Timed time_zcat_mawk(const Bench& bench) {
  const fs::path split = bench.work / "split";
  make_fresh(bench, split);
  std::vector<std::string> argv = {"bash", KETRA_DATA_DIR "/../../bench/zcat_mawk_split.sh"};
  const std::vector<std::string> archives = archive_paths(bench.logs);
  argv.insert(argv.end(), archives.begin(), archives.end());
  return run_timed(argv, split);
}

// The bytes of `from` written into a fresh file of the same name in `directory`, in one stream
// of writes through `buffer`. The new file's descriptor, still open, or -1 when a step failed.
int write_copy(const fs::path& from, const fs::path& directory, std::vector<char>& buffer) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open((directory / from.filename()).c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ssize_t got = 0;
  while (in >= 0 && out >= 0 && (got = ::read(in, buffer.data(), buffer.size())) > 0) {
    if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) {
      got = -1;
      break;
    }
  }
  if (in >= 0) ::close(in);
  if (out >= 0 && (in < 0 || got < 0)) {
    ::close(out);
    out = -1;
  }
  return out;
}

// The bytes of `files` written into as many fresh files in `work`/limit, one after another, each
// in one stream of 1 MiB writes and put on disk with one fdatasync (or fsync when `full_sync`).
// The files are read from the page cache, which costs little beside the disk.
Timed time_write(const Bench& bench, const std::vector<fs::path>& files, bool full_sync) {
  const fs::path limit = bench.work / "limit";
  make_fresh(bench, limit);
  std::vector<char> buffer(1 << 20);
  ::sync();
  Timed timed;
  timed.status = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const fs::path& from : files) {
    const int out = write_copy(from, limit, buffer);
    if (out < 0 || (full_sync ? ::fsync(out) : ::fdatasync(out)) != 0) timed.status = 1;
    if (out >= 0) ::close(out);
  }
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return timed;
}

// The bytes of `files` written into as many fresh files in `work`/ahead by one thread, each in
// one stream of 1 MiB writes, while this thread puts each on disk with one fdatasync as soon as
// it is written, in their order: the fastest way the disk takes the files of a run whose
// archives are recorded one after another, with the writing of the next beside the sync of the
// last.
Timed time_write_ahead(const Bench& bench, const std::vector<fs::path>& files) {
  const fs::path ahead = bench.work / "ahead";
  make_fresh(bench, ahead);
  ::sync();
  std::mutex mutex;
  std::condition_variable written_one;
  std::vector<int> written;  // descriptors of the files written so far, -1 for one that failed
  Timed timed;
  timed.status = 0;
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    std::vector<char> buffer(1 << 20);
    for (const fs::path& from : files) {
      const int out = write_copy(from, ahead, buffer);
      const std::lock_guard lock(mutex);
      written.push_back(out);
      written_one.notify_one();
    }
  });
  for (std::size_t i = 0; i < files.size(); ++i) {
    int out = -1;
    {
      std::unique_lock lock(mutex);
      written_one.wait(lock, [&] { return written.size() > i; });
      out = written[i];
    }
    if (out < 0 || ::fdatasync(out) != 0) timed.status = 1;
    if (out >= 0) ::close(out);
  }
  writer.join();
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return timed;
}

// One fio job writing `bytes` bytes of the file `name` from `offset` on, in blocks of `block`.
std::string fio_job(const std::string& job, const std::string& name, std::uintmax_t offset,
                    std::uintmax_t block, std::uintmax_t bytes) {
  return "[" + job + "]\nfilename=" + name + "\noffset=" + std::to_string(offset) +
         "\nbs=" + std::to_string(block) + "\nsize=" + std::to_string(bytes) + "\n";
}

// fio's job file for writing files of the sizes of `files` into `directory`, all at once, each in
// 1 MiB blocks and fsync'ed. fio writes whole blocks only, so a file's last partial block is a
// job of its own that runs beside the first.
std::string fio_jobs(const fs::path& directory, const std::vector<fs::path>& files) {
  constexpr std::uintmax_t kBlock = 1 << 20;
  std::string jobs =
      "[global]\nrw=write\nioengine=psync\nfallocate=none\nfsync_on_close=1\nend_fsync=1\n"
      "thread\ndirectory=" +
      directory.string() + "\n";
  for (const fs::path& file : files) {
    const std::uintmax_t size = fs::file_size(file);
    const std::string name = file.filename().string();
    const std::uintmax_t block = std::min(size, kBlock);
    if (block == 0) continue;
    const std::uintmax_t whole = size / block * block;
    jobs += fio_job(name, name, 0, block, whole);
    if (whole < size) jobs += fio_job(name + "-tail", name, whole, size - whole, size - whole);
  }
  return jobs;
}

// The text of the file at `path`, at most its last `most` bytes.
std::string file_tail(const fs::path& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.substr(text.size() > most ? text.size() - most : 0);
}

// The longest run time of a job in fio's report, from its "run=LEAST-MOSTmsec" line, in
// seconds; -1 when the report has none.
double fio_run_seconds(const std::string& report) {
  const auto run = report.find("run=");
  const auto dash = run == std::string::npos ? run : report.find('-', run);
  if (dash == std::string::npos) return -1;
  char* end = nullptr;
  const double milliseconds = std::strtod(report.c_str() + dash + 1, &end);
  return std::string_view(end).starts_with("msec") ? milliseconds / 1e3 : -1;
}

// fio writing the bytes of `files` into as many fresh files in `work`/fio, all at once, each
// fsync'ed: the fastest way a disk takes them. The time is fio's own (from the start of its jobs
// to the end of the last one's fsync), which leaves out the fixed 0.2 s or so that fio takes to
// start and end.
Timed time_fio(const Bench& bench, const std::vector<fs::path>& files) {
  const fs::path target = bench.work / "fio";
  make_fresh(bench, target);
  std::ofstream(bench.work / "fio.job") << fio_jobs(target, files);
  Timed timed = run_timed({"fio", "--eta=never", (bench.work / "fio.job").string()}, bench.work,
                          (bench.work / "fio.txt").c_str());
  timed.seconds = fio_run_seconds(file_tail(bench.work / "fio.txt", 1 << 20));
  if (timed.seconds < 0) timed.status = 1;
  if (timed.status != 0) {
    std::printf("fio failed; its report ends:\n%s\n",
                file_tail(bench.work / "fio.txt", 2000).c_str());
  }
  return timed;
}

// A baseline that a ketra run is paired with: its name as printed, how it is timed (after the
// ketra run of the same pair, whose files it may read), and the target of the ratio.
struct Baseline {
  Baseline(std::string label, std::function<Timed()> timer, std::string goal)
      : name(std::move(label)), time(std::move(timer)), target(std::move(goal)) {}

  std::string name;
  std::function<Timed()> time;
  std::string target;  // empty when there is none
  std::vector<double> seconds;
  std::vector<double> ratios;
};

// Prints the end of ketra's console output, after a run that failed.
void show_console(const Bench& bench) {
  std::printf("ketra's console output ends:\n%s\n",
              file_tail(bench.work / "console.txt", 2000).c_str());
}

// Times `baseline` once after `ketra`; returns what the pair's line says of it.
std::string time_baseline(Baseline& baseline, const Timed& ketra) {
  const Timed timed = baseline.time();
  char text[160];
  if (timed.status != 0) {
    std::snprintf(text, sizeof text, ", %s failed (exit %d)", baseline.name.c_str(), timed.status);
    return text;
  }
  baseline.seconds.push_back(timed.seconds);
  baseline.ratios.push_back(ketra.seconds / timed.seconds);
  std::snprintf(text, sizeof text, ", %s %.3f s (ratio %.2f)", baseline.name.c_str(), timed.seconds,
                baseline.ratios.back());
  return text;
}

// Runs the pairs: ketra, then each baseline; prints a line per pair. Returns the ketra runs that
// succeeded, and the status of the last one in `status`.
std::vector<Timed> run_pairs(const Bench& bench, std::vector<Baseline>& baselines, int& status) {
  let_disk_settle(bench);
  std::vector<Timed> runs;
  for (int pair = 0; pair < bench.pairs; ++pair) {
    const Timed ketra = time_ketra(bench);
    status = ketra.status;
    if (ketra.status != 0) {
      std::printf("pair %d: ketra exited with %d\n", pair + 1, ketra.status);
      show_console(bench);
      break;
    }
    runs.push_back(ketra);
    char text[200];
    std::snprintf(text, sizeof text, "pair %d: ketra %.3f s (%.0f MB/s; user %.2f s, system %.2f s",
                  pair + 1, ketra.seconds, bench.log_mb / ketra.seconds, ketra.user_seconds,
                  ketra.system_seconds);
    std::string line = text;
    if (bench.per_archive) {
      std::snprintf(text, sizeof text, "; %.3f ms per archive",
                    ketra.seconds * 1e3 / bench.archives);
      line += text;
    }
    line += ")";
    for (Baseline& baseline : baselines) line += time_baseline(baseline, ketra);
    std::printf("%s\n", line.c_str());
  }
  return runs;
}

// What the last run wrote: its day files and its error report.
void report_written(const Bench& bench) {
  std::uintmax_t day_bytes = 0;
  const std::vector<fs::path> days = written_files(bench.work / "run", false);
  for (const fs::path& day : days) day_bytes += fs::file_size(day);
  const fs::path report = bench.work / "run" / "ketra.err";
  const std::uintmax_t report_bytes = fs::exists(report) ? fs::file_size(report) : 0;
  std::printf("the run wrote %zu day files of %.1f MB and a ketra.err of %.1f MB\n", days.size(),
              static_cast<double>(day_bytes) / 1e6, static_cast<double>(report_bytes) / 1e6);
}

// Prints ketra's figures over `runs` (not empty): time, CPU, context switches, peak memory.
void report_ketra(const Bench& bench, const std::vector<Timed>& runs) {
  long peak_kib = 0;
  for (const Timed& run : runs) peak_kib = std::max(peak_kib, run.peak_kib);
  const double wall = median_of(runs, [](const Timed& t) { return t.seconds; });
  const double user = median_of(runs, [](const Timed& t) { return t.user_seconds; });
  const double system = median_of(runs, [](const Timed& t) { return t.system_seconds; });
  std::printf(
      "ketra, median over %zu pairs: %.3f s wall, %.2f s user, %.2f s system CPU "
      "(%.1f cores busy)\n",
      runs.size(), wall, user, system, (user + system) / wall);
  std::printf(
      "ketra context switches, median: %.0f voluntary (waits), %.0f involuntary\n",
      median_of(runs, [](const Timed& t) { return static_cast<double>(t.voluntary_switches); }),
      median_of(runs, [](const Timed& t) { return static_cast<double>(t.involuntary_switches); }));
  if (bench.per_archive) {
    std::printf("ketra cost per archive, median: %.3f ms over %d archives\n",
                wall * 1e3 / bench.archives, bench.archives);
  }
  std::printf("ketra peak memory %.1f MB (target at most 64)\n",
              static_cast<double>(peak_kib) / 1024.0);
}

// Prints the medians of the ratios and what the run wrote; returns the exit status of the bench.
int report(const Bench& bench, const std::vector<Timed>& runs,
           const std::vector<Baseline>& baselines, int status) {
  std::printf("log: %.1f MB in %d archives\n", bench.log_mb, bench.archives);
  if (!runs.empty()) {
    report_written(bench);
    report_ketra(bench, runs);
  }
  for (const Baseline& baseline : baselines) {
    if (baseline.ratios.empty()) continue;
    std::printf("median ratio ketra / %s over %zu pairs: %.2f", baseline.name.c_str(),
                baseline.ratios.size(), median(baseline.ratios));
    if (!baseline.target.empty()) std::printf(" (target %s)", baseline.target.c_str());
    if (bench.per_archive) {
      std::printf("; %s %.3f ms per archive", baseline.name.c_str(),
                  median(baseline.seconds) * 1e3 / bench.archives);
    }
    std::printf("\n");
  }
  std::printf("ketra exit %d\n", status);
  const char* keep = std::getenv("KETRA_BENCH_KEEP");
  if (keep != nullptr && *keep != '\0') {
    std::printf("kept %s: the archives in logs/, the last run in run/\n", bench.work.c_str());
  } else {
    fs::remove_all(bench.work);
  }
  return status == 0 && !runs.empty() ? 0 : 1;
}

// Runs the pairs of `bench` with `baselines` and reports them.
int pair_and_report(const Bench& bench, std::vector<Baseline> baselines) {
  int status = -1;
  const std::vector<Timed> runs = run_pairs(bench, baselines, status);
  return report(bench, runs, baselines, status);
}

// Generates the corpus that `options` describe (its directory removed first, with `work`) from
// the lines of the test data's access log; returns its megabytes of log.
double make_corpus(ketra_corpus::CorpusOptions options, const fs::path& work) {
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path template_log = fs::path(KETRA_DATA_DIR) / "access-2015-05.log";
  if (fs::exists(template_log)) options.template_log = template_log;
  if (options.lines_per_day > 0) {
    std::printf("generating %d archives of %llu lines each ...\n", options.days,
                static_cast<unsigned long long>(options.lines_per_day));
  } else {
    std::printf("generating %d archives of %llu bytes of log each ...\n", options.days,
                static_cast<unsigned long long>(options.bytes_per_day));
  }
  std::fflush(stdout);
  return static_cast<double>(ketra_corpus::write_corpus(options)) / 1e6;
}

// The baseline `program` -dc, when the program is installed; otherwise says so and adds none.
void add_decompress(std::vector<Baseline>& baselines, const Bench& bench,
                    const std::string& program, const char* package, const std::string& target) {
  if (!on_path(program)) {
    std::printf("%s not found (Debian package %s): the pairing with %s -dc is left out\n",
                program.c_str(), package, program.c_str());
    return;
  }
  baselines.push_back(
      {program + " -dc", [&bench, program] { return time_decompress(bench, program); }, target});
}

// The baseline of the run's files (`with_report`: and ketra.err) written anew one by one.
Baseline write_baseline(const Bench& bench, const std::string& name, bool with_report,
                        bool full_sync, const std::string& target) {
  return {name,
          [&bench, with_report, full_sync] {
            return time_write(bench, written_files(bench.work / "run", with_report), full_sync);
          },
          target};
}

// The default corpus: DAYS daily archives of BYTES_PER_DAY; `ram` puts it on /dev/shm.
int large_corpus(int argc, char** argv, bool ram) {
  ketra_bench::Arguments arguments(argc, argv, kUsage, ram ? 2 : 1);
  ketra_corpus::CorpusOptions options;
  options.days = static_cast<int>(arguments.number(0, 30, 1, 100'000));
  options.bytes_per_day = static_cast<std::uint64_t>(arguments.number(1, 36'000'000));
  Bench bench;
  bench.work = arguments.path(
      2, ram ? fs::path("/dev/shm/ketra-bench-ram") : fs::temp_directory_path() / "ketra-bench");
  bench.pairs = static_cast<int>(arguments.number(3, 5, 1, 1'000));
  arguments.check_none_left();
  if (ram && !fs::is_directory("/dev/shm")) arguments.fail("no RAM disk", "/dev/shm");
  bench.logs = options.directory = bench.work / "logs";
  bench.archives = options.days;
  bench.settle_seconds = ram ? 0 : 10;
  bench.log_mb = make_corpus(options, bench.work);
  std::vector<Baseline> baselines;
  if (ram) {
    add_decompress(baselines, bench, "igzip", "isal", "at most 1.0, goal 0.7");
    add_decompress(baselines, bench, "gzip", "gzip", "");
    return pair_and_report(bench, std::move(baselines));
  }
  add_decompress(baselines, bench, "gzip", "gzip", "at most 0.5");
  baselines.push_back(write_baseline(bench, "limit", false, false, "at most 1.15"));
  baselines.push_back(
      {"written ahead, synced in order",
       [&bench] { return time_write_ahead(bench, written_files(bench.work / "run", false)); },
       ""});
  baselines.push_back({"zcat|mawk", [&bench] { return time_zcat_mawk(bench); }, ""});
  if (on_path("fio")) {
    baselines.push_back(
        {"fio all at once",
         [&bench] { return time_fio(bench, written_files(bench.work / "run", false)); },
         "at most 1.2"});
  } else {
    std::printf("fio not found (Debian package fio): the pairing with fio is left out\n");
  }
  return pair_and_report(bench, std::move(baselines));
}

// A mode of many archives, one day each, from 1990 on: `tiny` and `small` (sized in bytes).
int day_archives(int argc, char** argv, std::string_view mode) {
  const bool tiny = mode == "tiny";
  ketra_bench::Arguments arguments(argc, argv, kUsage, 2);
  ketra_corpus::CorpusOptions options;
  options.days = static_cast<int>(arguments.number(0, tiny ? 3650 : 2000, 1, 1'000'000));
  if (tiny) {
    options.lines_per_day = static_cast<std::uint64_t>(arguments.number(1, 500));
  } else {
    options.bytes_per_day = static_cast<std::uint64_t>(arguments.number(1, 2000));
  }
  options.first_year = 1990;
  Bench bench;
  bench.work = arguments.path(2, fs::temp_directory_path() / ("ketra-bench-" + std::string(mode)));
  bench.pairs = static_cast<int>(arguments.number(3, 5, 1, 1'000));
  arguments.check_none_left();
  bench.logs = options.directory = bench.work / "logs";
  bench.archives = options.days;
  bench.per_archive = true;
  bench.log_mb = make_corpus(options, bench.work);
  std::vector<Baseline> baselines;
  if (tiny) {
    baselines.push_back(write_baseline(bench, "write+fsync", false, true, "at most 3.0, goal 1.5"));
    std::printf("(the cost per archive at 3650 archives: at most 1.1 times that at 365)\n");
  } else {
    add_decompress(baselines, bench, "gzip", "gzip", "at most 0.8");
    baselines.push_back(write_baseline(bench, "limit", false, false, ""));
  }
  return pair_and_report(bench, std::move(baselines));
}

// Common-format lines: every line a record of the error report.
int common_format(int argc, char** argv) {
  ketra_bench::Arguments arguments(argc, argv, kUsage, 2);
  ketra_corpus::CorpusOptions options;
  options.days = static_cast<int>(arguments.number(0, 5, 1, 100'000));
  options.lines_per_day = static_cast<std::uint64_t>(arguments.number(1, 100'000));
  options.format = ketra_corpus::LogFormat::kCommon;
  Bench bench;
  bench.work = arguments.path(2, fs::temp_directory_path() / "ketra-bench-common");
  bench.pairs = static_cast<int>(arguments.number(3, 5, 1, 1'000));
  arguments.check_none_left();
  bench.logs = options.directory = bench.work / "logs";
  bench.archives = options.days;
  bench.log_mb = make_corpus(options, bench.work);
  return pair_and_report(
      bench, {write_baseline(bench, "write+fsync", true, true, "at most 1.5, goal 1.1")});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "ram") return large_corpus(argc, argv, true);
  if (mode == "common") return common_format(argc, argv);
  if (mode == "tiny" || mode == "small") return day_archives(argc, argv, mode);
  return large_corpus(argc, argv, false);
}
