// DOS paths turned into system paths, and the files that an interpreter pattern finds.
#include "platform/dos_path_posix.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/requests.h"
#include "run_util.h"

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

TEST(DosFindFiles, DirectoryPartAndMatchingNames) {
  ketra_test::ScopedTempDir dir;
  std::filesystem::create_directories("logs/sub");
  for (const char* name : {"logs/b.gz", "logs/A.GZ", "logs/c.log", "top.gz"}) {
    ketra_test::write_file(name, "x");
  }
  struct Case {
    const char* pattern;
    const char* directory;
    std::vector<std::string> names;
  } cases[] = {
      {"logs\\*.gz", "logs/", {"A.GZ", "b.gz"}},
      {"logs/", "logs/", {"A.GZ", "b.gz", "c.log"}},  // a final separator: the whole directory
      {"*.GZ", "", {"top.gz"}},
      {"logs\\sub\\*.*", "logs/sub/", {}},
      {"missing\\*.gz", "missing/", {}},
      {"D:\\logs\\*.gz", "", {}},
  };
  for (const auto& c : cases) {
    const DosMatches matches = dos_find_files(c.pattern);
    EXPECT_EQ(matches.directory, c.directory) << c.pattern;
    EXPECT_EQ(matches.names, c.names) << c.pattern;
  }
  // A break requested before the search ends it before the first entry.
  g_pending_requests.store(kRequestBreak);
  EXPECT_TRUE(dos_find_files("logs\\*.gz").names.empty());
  g_pending_requests.store(0);
}

}  // namespace
}  // namespace ketra
