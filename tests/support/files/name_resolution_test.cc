// Name resolution: the full upper-case name of a file and the path the system is given.
#include "support/files/name_resolution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "failure_util.h"
#include "platform/ascii_case.h"
#include "run_util.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

// The full name of the current directory as resolution spells it: "C:", "\" between the
// components, letters in upper case.
std::string dos_current_directory() {
  // A current path is absolute, so its leading '/' supplies the first backslash: /tmp/ab becomes
  // C:\TMP\AB, with nothing added at the end.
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
  ErrorNumber error;
};

// Turns a thrown Failure into its number, so that a table row can state either result. The error
// is reset first, which lets callers pass an uninitialised variable, and a failure gives the empty
// name that the rows expect.
std::string resolve(const std::string& name, bool wildcards, ErrorNumber& error) {
  error = kErrNone;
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
  // Cut before the last backslash: C:\TMP\AB gives C:\TMP. Directly below the root this leaves C:,
  // and parent + "\\X" is still right.
  const std::string parent = here.substr(0, here.find_last_of('\\'));
  // A name after "C:" counts from the root even without a backslash. Wildcards pass only with the
  // flag set and only in the last component. "C:\" and 4093 letters make 4096 characters, the
  // longest full name accepted; one letter more is refused.
  const Resolution cases[] = {
      {"ketra.log", false, here + "\\KETRA.LOG", kErrNone},
      {"sub\\..\\a.b", false, here + "\\A.B", kErrNone},
      {"sub/./a", false, here + "\\SUB\\A", kErrNone},
      {"..\\x", false, parent + "\\X", kErrNone},
      {"\\x\\y", false, "C:\\X\\Y", kErrNone},
      {"/x//y/", false, "C:\\X\\Y", kErrNone},
      {"c:\\x", false, "C:\\X", kErrNone},
      {"C:x", false, "C:\\X", kErrNone},
      {"C:", false, "C:\\", kErrNone},
      {"\\.", false, "C:\\", kErrNone},
      {"\x84\x7f~!", false, here + "\\\x84\x7f~!", kErrNone},
      {"*.log", true, here + "\\*.LOG", kErrNone},
      {"sub\\a?c", true, here + "\\SUB\\A?C", kErrNone},
      {"\\..", false, "", kErrBadFileName},
      {"\\x\\..\\..", false, "", kErrBadFileName},
      {"d:x", false, "", kErrDeviceUnavailable},
      {"1:x", false, "", kErrDeviceUnavailable},
      {"*.log", false, "", kErrBadFileName},
      {"a?", false, "", kErrBadFileName},
      {"s*\\x", true, "", kErrBadFileName},
      {"\\" + std::string(4093, 'a'), false, "C:\\" + std::string(4093, 'A'), kErrNone},
      {"\\" + std::string(4094, 'a'), false, "", kErrBadFileName},
  };
  for (const Resolution& c : cases) {
    ErrorNumber error;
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
      ErrorNumber error;
      // The character stands third, so the colon in "ab:d" cannot be read as the end of a drive
      // letter. Only the error matters here, and the wildcard flag must not change it.
      resolve(std::string("ab") + c + "d", wildcards, error);
      EXPECT_EQ(error, kErrBadFileName) << static_cast<int>(c);
    }
  }
}

TEST(NameResolution, CurrentDirectoryIsNotCheckedForForbiddenCharacters) {
  ketra_test::ScopedTempDir dir;
  // The '+' and ';' would be refused in a name passed in, but here they come only from the current
  // directory.
  std::filesystem::create_directory("c++;x");
  std::filesystem::current_path("c++;x");
  ErrorNumber error;
  EXPECT_EQ(resolve("a", false, error), dos_current_directory() + "\\A");
  EXPECT_EQ(error, kErrNone);
}

TEST(NameResolution, SystemPaths) {
  struct SystemCase {
    std::string name;
    std::string path;
    ErrorNumber error;
  };
  // Unlike full names, these keep their case and stay relative unless a drive or a leading
  // separator roots them: "c:x" gives "/x".
  const SystemCase cases[] = {
      {"Ketra.log", "Ketra.log", kErrNone},
      {"a\\b/c", "a/b/c", kErrNone},
      {"..\\x", "../x", kErrNone},
      {"C:\\x", "/x", kErrNone},
      {"c:x", "/x", kErrNone},
      {"C:", "/", kErrNone},
      {"/abs", "/abs", kErrNone},
      {"d:\\x", "", kErrDeviceUnavailable},
      {"1:x", "", kErrDeviceUnavailable},
  };
  for (const SystemCase& c : cases) {
    // Nothing sets the error when the call succeeds, so it starts as kErrNone. When the call
    // throws, the path is never assigned and stays empty.
    ErrorNumber error = kErrNone;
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
