// Selection benchmark: 20,000 listed archives against a 20,000-line ledger that holds half of
// them and a fingerprints file that knows those by content, timing select_archives (which reads
// each archive's fingerprint: its first 4,096 bytes and its last 8) and order_archives (best of
// several rounds). The archives lie in logs/, 4,200 bytes each, so that both reads are made.
// With "undated", the names carry no date and are ordered by their modification times.
// Usage: select_bench [NAMES] [ROUNDS] [undated]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "select/archive_listing.h"
#include "select/archive_order.h"
#include "select/fingerprints.h"
#include "select/ledger.h"
#include "support/files/channel.h"
#include "support/files/file_fingerprint.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kArchiveSize = 4200;

// Archive names that carry dates of several years in characters 5 to 12, in a mixed order; or,
// `undated`, numbered names with none.
std::vector<std::string> archive_names(int count, const char* prefix, std::mt19937& random,
                                       bool undated) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  char name[64];
  for (int i = 0; i < count; ++i) {
    const auto day = random() % 28 + 1, month = random() % 12 + 1, year = random() % 8 + 2000;
    if (undated) {
      std::snprintf(name, sizeof name, "%s-access.log.%d.gz", prefix, i);
    } else {
      std::snprintf(name, sizeof name, "%s%02lu%02lu%04lu_%05d.gz", prefix,
                    static_cast<unsigned long>(day), static_cast<unsigned long>(month),
                    static_cast<unsigned long>(year), i);
    }
    names.push_back(name);
  }
  return names;
}

// Writes each listed archive into logs/ with bytes of its own, a time of its own, and returns
// their fingerprints.
std::vector<std::string> write_archives(const std::vector<std::string>& names,
                                        std::mt19937& random) {
  fs::create_directory("logs");
  std::vector<std::string> fingerprints;
  std::string bytes(kArchiveSize, '\0');
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (char& byte : bytes) byte = static_cast<char>(random());
    const std::string path = "logs/" + names[i];
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const timespec times[2] = {{static_cast<time_t>(1450000000 + random() % 100000000), 0},
                               {static_cast<time_t>(1450000000 + random() % 100000000), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    fingerprints.push_back(ketra::file_fingerprint(path).value_or(""));
  }
  return fingerprints;
}

void write_lines(const char* file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const auto& line : lines) out << line << "\r\n";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

constexpr char kUsage[] =
    "usage: select_bench [NAMES] [ROUNDS] [dated|undated]\n"
    "Times the selection and ordering of NAMES (default 20000) listed archives against a ledger\n"
    "and a fingerprints file that hold half of them, the best of ROUNDS (default 5) rounds;\n"
    "undated: names without a date, ordered by their modification times.\n";

int main(int argc, char** argv) {
  ketra_bench::Arguments arguments(argc, argv, kUsage);
  const int count = static_cast<int>(arguments.number(0, 20'000, 1, 10'000'000));
  const int rounds = static_cast<int>(arguments.number(1, 5, 1, 1'000));
  const std::filesystem::path kind = arguments.path(2, "dated");
  if (kind != "dated" && kind != "undated") arguments.fail("not dated or undated", kind.string());
  const bool undated = kind == "undated";
  arguments.check_none_left();
  std::string pattern = (fs::temp_directory_path() / "ketra-select-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path previous = fs::current_path();
  fs::current_path(pattern);

  std::mt19937 random(2006);
  const std::vector<std::string> listed = archive_names(count, "ex01", random, undated);
  std::vector<std::string> ledger = archive_names(count - count / 2, "in01", random, undated);
  const std::vector<std::string> listed_fingerprints = write_archives(listed, random);
  // The ledger's names that are not listed have fingerprints of no listed archive.
  std::vector<std::string> fingerprint_lines;
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    fingerprint_lines.push_back(std::to_string(kArchiveSize) + " 0000" +
                                std::to_string(1000 + i % 9000) + " 00112233445566" +
                                std::to_string(10 + i % 90) + " " + ledger[i]);
  }
  for (std::size_t i = 0; i < listed.size(); i += 2) {
    ledger.push_back(listed[i]);
    fingerprint_lines.push_back(ketra::fingerprint_line(listed_fingerprints[i], listed[i]));
    fingerprint_lines.back().resize(fingerprint_lines.back().size() - 2);
  }
  std::shuffle(ledger.begin(), ledger.end(), random);
  write_lines("ketra.tmp", listed);
  write_lines("ketra.shn", ledger);
  write_lines("ketra.fpr", fingerprint_lines);

  // The " schon verarbeitet." notices go to the console, here /dev/null.
  const int saved_stdout = dup(1);
  const int null_out = open("/dev/null", O_WRONLY);
  double best_select = 1e9, best_order = 1e9, best_both = 1e9;
  std::int64_t selected = 0;
  for (int round = 0; round < rounds; ++round) {
    dup2(null_out, 1);
    ketra::ArchiveList list;
    ketra::size_archive_list(list, ketra::count_listing());
    const auto start = std::chrono::steady_clock::now();
    ketra::SelectedFingerprints fingerprints;
    selected = ketra::select_archives(list, "logs\\", fingerprints, [](std::string_view) {});
    const double select_seconds = seconds_since(start);
    const auto order_start = std::chrono::steady_clock::now();
    ketra::order_archives(list, "logs\\");
    const double order_seconds = seconds_since(order_start);
    dup2(saved_stdout, 1);
    best_select = std::min(best_select, select_seconds);
    best_order = std::min(best_order, order_seconds);
    best_both = std::min(best_both, select_seconds + order_seconds);
  }
  close(null_out);
  close(saved_stdout);
  ketra::close_all_channels();

  std::printf(
      "select_bench: %d listed%s, %zu ledger lines, %zu fingerprint lines, %lld selected, "
      "best of %d rounds\n",
      count, undated ? " (undated names)" : "", ledger.size(), fingerprint_lines.size(),
      static_cast<long long>(selected), rounds);
  std::printf("  select_archives  %8.2f ms\n", best_select * 1e3);
  std::printf("  order_archives   %8.2f ms\n", best_order * 1e3);
  std::printf("  together         %8.2f ms\n", best_both * 1e3);

  fs::current_path(previous);
  fs::remove_all(pattern);
  return 0;
}
