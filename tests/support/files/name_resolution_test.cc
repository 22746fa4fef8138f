// Name resolution: the full upper-case name of a file and the path the system is given.
#include "support/files/name_resolution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ascii_case.h"
#include "run_util.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

// The full name of the current directory as resolution spells it: "C:", "\" between the
// components, letters in upper case.
std::string dos_current_directory() {
  std::string name = "C:";
  for (const char c : std::filesystem::current_path().string()) {
    name += c == '/' ? '\\' : ascii_upper(c);
  }
  return name;
}

struct Resolution {
  std::string name;
  bool wildcards;
  std::string full;  // empty when `error` is set
  int error;
};

std::string resolve(const std::string& name, bool wildcards, int& error) {
  error = 0;
  try {
    return resolve_name(name, wildcards);
  } catch (const Failure& failure) {
    error = failure.number;
    return {};
  }
}

TEST(NameResolution, FullNames) {
  ketra_test::ScopedTempDir dir;
  const std::string here = dos_current_directory();
  const std::string parent = here.substr(0, here.find_last_of('\\'));
  const Resolution cases[] = {
      {"ketra.log", false, here + "\\KETRA.LOG", 0},
      {"sub\\..\\a.b", false, here + "\\A.B", 0},
      {"sub/./a", false, here + "\\SUB\\A", 0},
      {"..\\x", false, parent + "\\X", 0},
      {"\\x\\y", false, "C:\\X\\Y", 0},
      {"/x//y/", false, "C:\\X\\Y", 0},
      {"c:\\x", false, "C:\\X", 0},
      {"C:x", false, "C:\\X", 0},
      {"C:", false, "C:\\", 0},
      {"\\.", false, "C:\\", 0},
      {"\x84\x7f~!", false, here + "\\\x84\x7f~!", 0},
      {"*.log", true, here + "\\*.LOG", 0},
      {"sub\\a?c", true, here + "\\SUB\\A?C", 0},
      {"\\..", false, "", kErrBadFileName},
      {"\\x\\..\\..", false, "", kErrBadFileName},
      {"d:x", false, "", kErrDeviceUnavailable},
      {"1:x", false, "", kErrDeviceUnavailable},
      {"*.log", false, "", kErrBadFileName},
      {"a?", false, "", kErrBadFileName},
      {"s*\\x", true, "", kErrBadFileName},
      {"\\" + std::string(4093, 'a'), false, "C:\\" + std::string(4093, 'A'), 0},
      {"\\" + std::string(4094, 'a'), false, "", kErrBadFileName},
  };
  for (const Resolution& c : cases) {
    int error;
    const std::string full = resolve(c.name, c.wildcards, error);
    EXPECT_EQ(error, c.error) << c.name.substr(0, 20);
    EXPECT_EQ(full, c.full) << c.name.substr(0, 20);
  }
}

TEST(NameResolution, ForbiddenCharactersOfTheName) {
  ketra_test::ScopedTempDir dir;
  std::string forbidden = "\"+,:;<=>[]|";
  forbidden += '\x01';
  forbidden += '\x1f';
  for (const char c : forbidden) {
    for (const bool wildcards : {false, true}) {
      int error;
      resolve(std::string("ab") + c + "d", wildcards, error);
      EXPECT_EQ(error, kErrBadFileName) << static_cast<int>(c);
    }
  }
}

TEST(NameResolution, CurrentDirectoryIsNotCheckedForForbiddenCharacters) {
  ketra_test::ScopedTempDir dir;
  std::filesystem::create_directory("c++;x");
  std::filesystem::current_path("c++;x");
  int error;
  EXPECT_EQ(resolve("a", false, error), dos_current_directory() + "\\A");
  EXPECT_EQ(error, 0);
}

TEST(NameResolution, SystemPaths) {
  struct SystemCase {
    std::string name;
    std::string path;
    int error;
  };
  const SystemCase cases[] = {
      {"Ketra.log", "Ketra.log", 0},
      {"a\\b/c", "a/b/c", 0},
      {"..\\x", "../x", 0},
      {"C:\\x", "/x", 0},
      {"c:x", "/x", 0},
      {"C:", "/", 0},
      {"/abs", "/abs", 0},
      {"d:\\x", "", kErrDeviceUnavailable},
      {"1:x", "", kErrDeviceUnavailable},
  };
  for (const SystemCase& c : cases) {
    int error = 0;
    std::string path;
    try {
      path = system_path(c.name);
    } catch (const Failure& failure) {
      error = failure.number;
    }
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
}

}  // namespace
}  // namespace ketra
