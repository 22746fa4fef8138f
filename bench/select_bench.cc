// Selection benchmark: 20,000 listed archive names against a 20,000-line ledger that holds half
// of them, timing select_archives and order_archives (best of several rounds).
// Usage: select_bench [NAMES] [ROUNDS]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "select/archive_listing.h"
#include "select/ledger.h"
#include "support/files/channel.h"

namespace fs = std::filesystem;

namespace {

// Archive names that carry dates of several years in characters 5 to 12, in a mixed order.
std::vector<std::string> archive_names(int count, const char* prefix, std::mt19937& random) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  char name[64];
  for (int i = 0; i < count; ++i) {
    const auto day = random() % 28 + 1, month = random() % 12 + 1, year = random() % 8 + 2000;
    std::snprintf(name, sizeof name, "%s%02lu%02lu%04lu_%05d.gz", prefix,
                  static_cast<unsigned long>(day), static_cast<unsigned long>(month),
                  static_cast<unsigned long>(year), i);
    names.push_back(name);
  }
  return names;
}

void write_lines(const char* file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const auto& line : lines) out << line << "\r\n";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string pattern = (fs::temp_directory_path() / "ketra-select-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path previous = fs::current_path();
  fs::current_path(pattern);

  std::mt19937 random(2006);
  const std::vector<std::string> listed = archive_names(count, "ex01", random);
  std::vector<std::string> ledger = archive_names(count - count / 2, "in01", random);
  for (std::size_t i = 0; i < listed.size(); i += 2) ledger.push_back(listed[i]);
  std::shuffle(ledger.begin(), ledger.end(), random);
  write_lines("ketra.tmp", listed);
  write_lines("ketra.shn", ledger);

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
    selected = ketra::select_archives(list);
    const double select_seconds = seconds_since(start);
    const auto order_start = std::chrono::steady_clock::now();
    ketra::order_archives(list, "");
    const double order_seconds = seconds_since(order_start);
    dup2(saved_stdout, 1);
    best_select = std::min(best_select, select_seconds);
    best_order = std::min(best_order, order_seconds);
    best_both = std::min(best_both, select_seconds + order_seconds);
  }
  close(null_out);
  close(saved_stdout);
  ketra::close_all_channels();

  std::printf("select_bench: %d listed, %zu ledger lines, %lld selected, best of %d rounds\n",
              count, ledger.size(), static_cast<long long>(selected), rounds);
  std::printf("  select_archives  %8.2f ms\n", best_select * 1e3);
  std::printf("  order_archives   %8.2f ms\n", best_order * 1e3);
  std::printf("  together         %8.2f ms\n", best_both * 1e3);

  fs::current_path(previous);
  fs::remove_all(pattern);
  return 0;
}
