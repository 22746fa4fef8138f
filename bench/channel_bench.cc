// Channel throughput: writes a file of access-log lines with channel_print (about 500 MB by
// default), reads it back with channel_read_line, and reads a tenth of it with LF line ends under
// the hand-written rule, printing MB/s for each.
// Usage: channel_bench [MEGABYTES] [WORK_DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "corpus/log_corpus.h"
#include "support/errors/error.h"
#include "support/files/channel.h"

namespace fs = std::filesystem;

namespace {

// Reads the steady clock, which never steps back, so a change of the system time during a run
// cannot distort or negate a duration.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double megabytes(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

constexpr char kUsage[] =
    "usage: channel_bench [MEGABYTES] [WORK_DIR]\n"
    "Writes MEGABYTES (default 500) of log lines through a channel in WORK_DIR (default\n"
    "TMPDIR/ketra-channel-bench), reads them back, and prints MB/s for each.\n";

int main(int argc, char** argv) {
  ketra_bench::Arguments arguments(argc, argv, kUsage);
  const std::int64_t target = arguments.number(0, 500, 1, 1'000'000) * 1'000'000;
  const fs::path work = arguments.path(1, fs::temp_directory_path() / "ketra-channel-bench");
  arguments.check_none_left();
  fs::create_directories(work);
  fs::current_path(work);
  const std::vector<std::string> lines = ketra_corpus::template_lines({});

  try {
    auto start = std::chrono::steady_clock::now();
    ketra::channel_open(4, "bench.dls", "A");
    std::int64_t written = 0;
    for (std::size_t i = 0; written < target; ++i) {
      const std::string& line = lines[i % lines.size()];
      ketra::channel_print(4, {line}, ketra::LineEnd::kYes);
      written += static_cast<std::int64_t>(line.size()) + 2;
    }
    ketra::channel_close(4);
    const double write_seconds = seconds_since(start);

    start = std::chrono::steady_clock::now();
    ketra::channel_open(3, "bench.dls", "I");
    ketra::Text line;
    std::int64_t read = 0;
    std::int64_t count = 0;
    while (!ketra::channel_at_end(3)) {
      ketra::channel_read_line(3, line);
      read += static_cast<std::int64_t>(line.size()) + 2;
      ++count;
    }
    ketra::channel_close(3);
    const double read_seconds = seconds_since(start);

    // LF line ends, as a ledger saved by a Linux editor has them.
    ketra::channel_open(4, "bench.shn", "A");
    std::int64_t lf_written = 0;
    for (std::size_t i = 0; lf_written < target / 10; ++i) {
      const std::string& text = lines[i % lines.size()];
      ketra::channel_print(4, {text, "\n"}, ketra::LineEnd::kNo);
      lf_written += static_cast<std::int64_t>(text.size()) + 1;
    }
    ketra::channel_close(4);
    start = std::chrono::steady_clock::now();
    ketra::channel_open(5, "bench.shn", "I", ketra::Here::current(), ketra::LineRule::kHandWritten);
    while (!ketra::channel_at_end(5)) ketra::channel_read_line(5, line);
    ketra::channel_close(5);
    const double hand_seconds = seconds_since(start);

    std::printf("channel_print:     %8.1f MB in %6.3f s: %8.1f MB/s\n", megabytes(written),
                write_seconds, megabytes(written) / write_seconds);
    std::printf("channel_read_line: %8.1f MB in %6.3f s: %8.1f MB/s (%lld lines)\n",
                megabytes(read), read_seconds, megabytes(read) / read_seconds,
                static_cast<long long>(count));
    std::printf("hand-written rule: %8.1f MB in %6.3f s: %8.1f MB/s\n", megabytes(lf_written),
                hand_seconds, megabytes(lf_written) / hand_seconds);
  } catch (const ketra::Failure& failure) {
    std::fprintf(stderr, "channel_bench: error %d\n", static_cast<int>(failure.number));
    return 1;
  }
  fs::remove(work / "bench.dls");
  fs::remove(work / "bench.shn");
  return 0;
}
