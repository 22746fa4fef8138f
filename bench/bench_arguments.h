// The arguments of a benchmark: positional numbers and paths, each with its default, read and
// checked before anything runs. -h or --help prints the usage and exits 0; an option the
// benchmark does not know, a word that is not a whole number in range, or one argument too many
// prints the fault and the usage on standard error and exits 2.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace ketra_bench {

class Arguments {
 public:
  // `usage`: the usage lines, each ended by LF. `first`: the index of the first positional
  // argument (1, or 2 after a mode word).
  Arguments(int argc, char** argv, const char* usage, int first = 1)
      : argc_(argc), argv_(argv), usage_(usage), first_(first) {
    for (int i = 1; i < argc; ++i) {
      const std::string_view argument = argv[i];
      if (argument == "-h" || argument == "--help") {
        std::fputs(usage_, stdout);
        std::exit(0);
      }
      if (argument.starts_with('-')) fail("unknown option", argument);
    }
  }

  // Argument `index` (counted from the first positional one) as a whole number from `least` to
  // `most`, or `fallback` when it is not given.
  std::int64_t number(int index, std::int64_t fallback, std::int64_t least = 1,
                      std::int64_t most = INT64_MAX) {
    note_known(index);
    const int at = first_ + index;
    if (at >= argc_) return fallback;
    const char* text = argv_[at];
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < least || value > most) {
      fail("not a whole number from " + std::to_string(least) + " to " + std::to_string(most),
           text);
    }
    return value;
  }

  // Argument `index` as a path, or `fallback` when it is not given.
  std::filesystem::path path(int index, const std::filesystem::path& fallback) {
    note_known(index);
    const int at = first_ + index;
    return at < argc_ ? std::filesystem::path(argv_[at]) : fallback;
  }

  // Ends with the usage when more arguments were given than were read.
  void check_none_left() const {
    if (first_ + known_ < argc_) fail("one argument too many", argv_[first_ + known_]);
  }

 // Ends with exit status 2, naming `argument` and what is wrong with it, then the usage.
  [[noreturn]] void fail(const std::string& fault, std::string_view argument) const {
    std::fprintf(stderr, "%s: %s: %.*s\n%s", argv_[0], fault.c_str(),
                 static_cast<int>(argument.size()), argument.data(), usage_);
    std::exit(2);
  }

 private:
  void note_known(int index) {
    if (index + 1 > known_) known_ = index + 1;
  }

  int argc_;
  char** argv_;
  const char* usage_;
  int first_;
  int known_ = 0;
};

}  // namespace ketra_bench
