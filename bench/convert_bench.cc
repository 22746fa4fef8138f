// Throughput of the line loop: a converted log of several hundred MB, grown from the sample log
// by rewriting its dates, read with channel_open + LogConverter::convert_channel, its work shared
// out as in a run or on a chosen number of workers (0: none, all on the program's thread).
//
// Usage: convert_bench [COPIES] [WORKERS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "convert/log_converter.h"
#include "support/errors/error.h"
#include "support/files/channel.h"

namespace {

constexpr int kDays = 5;
// The large log is converted this many times; the best run is reported, since other work on
// the machine only ever slows a run down.
constexpr int kRuns = 5;

std::vector<std::string> sample_lines() {
  const std::filesystem::path sample = std::filesystem::path(KETRA_DATA_DIR) / "access-2015-05.log";
  std::ifstream in(sample, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.empty()) throw std::runtime_error("sample log not found: " + sample.string());
  return lines;
}

// Writes `copies` copies of the sample with CR LF line ends; copy k is dated on day
// 1 + k * kDays / copies of the sample's month, so the log runs through a few days in order.
void write_log(const std::filesystem::path& path, const std::vector<std::string>& lines,
               int copies) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block;
  for (int k = 0; k < copies; ++k) {
    const int day = 1 + k * kDays / copies;
    block.clear();
    for (const std::string& line : lines) {
      const std::size_t open = line.find('[');
      const std::size_t start = block.size();
      block += line;
      if (open != std::string::npos && open + 2 < line.size()) {
        block[start + open + 1] = static_cast<char>('0' + day / 10);
        block[start + open + 2] = static_cast<char>('0' + day % 10);
      }
      block += "\r\n";
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Converts the log at `path` in the current directory; returns the seconds taken.
double convert(const std::filesystem::path& path, const ketra::LineWork& work) {
  ketra::LogConverter converter({"JanFebMarAprMayJunJulAugSepOctNovDec"}, ketra::console(), work);
  const auto start = std::chrono::steady_clock::now();
  ketra::channel_open(3, path.string(), "I");
  converter.convert_channel(3);
  ketra::channel_close(3);
  ketra::close_all_channels();
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  std::printf("\n");
  return taken.count();
}

void remove_day_files() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().extension() == ".dls" || entry.path().filename() == "ketra.err") {
      std::filesystem::remove(entry.path());
    }
  }
}

}  // namespace

constexpr char kUsage[] =
    "usage: convert_bench [COPIES] [WORKERS]\n"
    "Converts a log of COPIES (default 150) copies of the sample log, dates rewritten, and\n"
    "prints the throughput and peak memory of the line loop, its work on WORKERS threads\n"
    "(default as in a run; 0: all on the program's thread).\n";

int main(int argc, char** argv) {
  ketra_bench::Arguments arguments(argc, argv, kUsage);
  const int copies = static_cast<int>(arguments.number(0, 150, 1, 100'000));
  ketra::LineWork work = ketra::default_line_work();
  work.workers = static_cast<int>(arguments.number(1, work.workers, 0, 64));
  arguments.check_none_left();
  std::string pattern = (std::filesystem::temp_directory_path() / "convert-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path directory = pattern;
  std::filesystem::current_path(directory);
  // The logs are written by a child process, so that the memory of writing them does not count
  // in the peak of the conversion.
  const pid_t child = fork();
  if (child == 0) {
    const std::vector<std::string> lines = sample_lines();
    write_log("small.log", lines, 1);
    write_log("large.log", lines, copies);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  try {
    if (status != 0) throw std::runtime_error("the logs could not be written");
    const auto small_bytes = std::filesystem::file_size("small.log");
    const auto bytes = std::filesystem::file_size("large.log");
    const long rss_before = peak_rss_kib();

    const double small_seconds = convert("small.log", work);
    remove_day_files();
    const long rss_small = peak_rss_kib();
    const double mb = static_cast<double>(bytes) / 1e6;
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      const double seconds = convert("large.log", work);
      remove_day_files();
      std::printf("large log, run %d: %.1f MB in %.3f s: %.0f MB/s\n", run + 1, mb, seconds,
                  mb / seconds);
      best = std::min(best, seconds);
    }
    const long rss_large = peak_rss_kib();

    std::printf("small log: %.1f MB in %.3f s\n", static_cast<double>(small_bytes) / 1e6,
                small_seconds);
    std::printf("large log, best of %d runs on %d workers: %.0f MB/s\n", kRuns, work.workers,
                mb / best);
    std::printf(
        "peak RSS: %ld KiB before, %ld KiB after the small log, %ld KiB after the "
        "large log\n",
        rss_before, rss_small, rss_large);
  } catch (const ketra::Failure& failure) {
    std::fprintf(stderr, "error %d\n", static_cast<int>(failure.number));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(directory);
  return 0;
}
