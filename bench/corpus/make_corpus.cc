// make_corpus: writes a directory of daily gzip archives of generated access-log lines.
// Usage: make_corpus DIR DAYS BYTES_PER_DAY [TEMPLATE_LOG]
#include <cstdio>
#include <cstdlib>

#include "corpus/log_corpus.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DIR DAYS BYTES_PER_DAY [TEMPLATE_LOG]\n", argv[0]);
    return 2;
  }
  ketra_corpus::CorpusOptions options;
  options.directory = argv[1];
  options.days = std::atoi(argv[2]);
  options.bytes_per_day = std::strtoull(argv[3], nullptr, 10);
  if (argc > 4) options.template_log = argv[4];
  const auto total = ketra_corpus::write_corpus(options);
  std::printf("%d archives, %llu log bytes\n", options.days, static_cast<unsigned long long>(total));
  return 0;
}
