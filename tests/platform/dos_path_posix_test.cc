// Interpreter paths and the wildcard match of dir and del.
#include "platform/dos_path_posix.h"

#include <gtest/gtest.h>

namespace ketra {
namespace {

TEST(DosPath, SeparatorsAndDrives) {
  struct Case {
    const char* path;
    std::optional<std::string> want;
  } cases[] = {
      {"logs\\2006\\a.gz", "logs/2006/a.gz"},
      {"logs/2006\\a.gz", "logs/2006/a.gz"},
      {"C:\\logs\\", "/logs/"},
      {"c:\\logs", "/logs"},
      {"C:logs", "/logs"},
      {"C:", "/"},
      {"c:/", "/"},
      {"D:\\logs", std::nullopt},
      {"z:", std::nullopt},
      {"\\var\\log", "/var/log"},
      {"1:x", "1:x"},  // not a drive letter: an ordinary name
      {"a b\"c>d|e&f;g", "a b\"c>d|e&f;g"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_path_to_posix(c.path), c.want) << c.path;
  }
}

TEST(DosNameMatches, WildcardsAndCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool want;
  } cases[] = {
      {"access.gz", "*.gz", true},
      {"ACCESS.GZ", "*.gz", true},
      {"access.gz", "*.GZ", true},
      {"access.gzip", "*.gz", false},
      {"access.gz.bak", "*.gz", false},
      {"x.gz.gz", "*.gz", true},
      {".gz", "*.gz", true},
      {"access", "*.*", true},
      {"access.log", "*.*", true},
      {"a.b.c", "*.*", true},
      {"access", "acc*.*", true},
      {"other", "acc*.*", false},
      {"ab.gz", "a?.gz", true},
      {"a.gz", "a?.gz", false},
      {"abc.gz", "a?.gz", false},
      {"ex2006.gz", "EX*06.GZ", true},
      {"ex200601.gz", "EX*06.GZ", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*b", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*b", false},
      {"anything", "*", true},
      {"", "*", true},
      {"x", "", false},
      {"exact.gz", "exact.gz", true},
      {"\xe4.gz", "\xc4.gz", false},  // only a to z fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_name_matches(c.name, c.pattern), c.want) << c.name << " ~ " << c.pattern;
  }
}

}  // namespace
}  // namespace ketra
