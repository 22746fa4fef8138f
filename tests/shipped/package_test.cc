// The Debian package, built from this build tree with cpack: it holds what Debian's policy asks
// of a native package (copyright file in the machine-readable format, changelog, a description
// wrapped below 80 columns), and lintian, where installed, reports nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "probe_util.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::run_child;
using ketra_test::ScopedTempDir;
using ketra_test::Stream;

// The build tree: the one that holds the binary under test.
const fs::path kBuild = fs::path(KETRA_BINARY).parent_path();

std::optional<std::string> packaging_unavailable() {
  if (auto why = ketra_test::tool_unavailable("dpkg-deb", "--version", "dpkg")) return why;
  if (auto why = ketra_test::tool_unavailable("cpack", "--version", "cmake")) return why;
  if (!fs::exists(kBuild / "CPackConfig.cmake")) return "no CPackConfig.cmake beside the binary";
  return std::nullopt;
}

// Builds the package into the current directory (the build tree itself stays as it is) and
// returns its path.
fs::path build_package() {
  const auto result =
      run_child({.program = {"cpack", "--config", (kBuild / "CPackConfig.cmake").string(), "-B",
                             fs::current_path().string()},
                 .error = Stream::kPipe});
  EXPECT_EQ(result.status, 0) << result.output;
  for (const auto& entry : fs::directory_iterator(fs::current_path())) {
    if (entry.path().extension() == ".deb") return entry.path();
  }
  ADD_FAILURE() << "no package made:\n" << result.output;
  return {};
}

std::string dpkg_deb(const std::vector<std::string>& arguments) {
  std::vector<std::string> program = {"dpkg-deb"};
  program.insert(program.end(), arguments.begin(), arguments.end());
  const auto result = run_child({.program = program});
  EXPECT_EQ(result.status, 0) << arguments.front();
  return result.output;
}

TEST(Package, HoldsWhatDebianAsksOfANativePackage) {
  if (const auto why = packaging_unavailable()) GTEST_SKIP() << *why;
  ScopedTempDir dir;
  const fs::path package = build_package();
  ASSERT_FALSE(package.empty());

  const std::string contents = dpkg_deb({"--contents", package.string()});
  for (const char* path :
       {"./usr/bin/ketra", "./usr/share/man/man1/ketra.1.gz", "./usr/share/doc/ketra/copyright",
        "./usr/share/doc/ketra/changelog.gz", "./usr/share/doc/ketra/examples/cron/ketra-nightly",
        "./usr/share/doc/ketra/examples/systemd/ketra.service"}) {
    EXPECT_NE(contents.find(std::string(" ") + path + "\n"), std::string::npos) << path;
  }
  // Every file and directory belongs to root.
  std::istringstream entries(contents);
  for (std::string line; std::getline(entries, line);) {
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
  }

  dpkg_deb({"--extract", package.string(), "root"});
  const std::string copyright = ketra_test::read_file("root/usr/share/doc/ketra/copyright");
  EXPECT_TRUE(copyright.starts_with(
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  EXPECT_NE(copyright.find("\nLicense: Apache-2.0\n"), std::string::npos);
  EXPECT_NE(copyright.find("/usr/share/common-licenses/Apache-2.0"), std::string::npos);

  // A native package's version has no Debian revision; its changelog's first entry names it.
  EXPECT_EQ(dpkg_deb({"--field", package.string(), "Version"}), "1.0\n");
  const auto changelog =
      run_child({.program = {"gzip", "-dc", "root/usr/share/doc/ketra/changelog.gz"}});
  EXPECT_TRUE(changelog.output.starts_with("ketra (1.0) ")) << changelog.output;

  std::istringstream description(dpkg_deb({"--field", package.string(), "Description"}));
  int lines = 0;
  for (std::string line; std::getline(description, line); ++lines) {
    EXPECT_LT(line.size(), 80u) << line;
  }
  EXPECT_GT(lines, 2);
  // The dependencies come from dpkg-shlibdeps, with the versions it found.
  if (!ketra_test::tool_unavailable("dpkg-shlibdeps", "--version", "dpkg-dev")) {
    EXPECT_NE(dpkg_deb({"--field", package.string(), "Depends"}).find("libc6 (>= "),
              std::string::npos);
  }
}

TEST(Package, LintianReportsNothing) {
  if (const auto why = packaging_unavailable()) GTEST_SKIP() << *why;
  if (const auto why = ketra_test::tool_unavailable("lintian", "--version", "lintian")) {
    GTEST_SKIP() << *why;
  }
  ScopedTempDir dir;
  const fs::path package = build_package();
  ASSERT_FALSE(package.empty());
  // Standard error holds no tags, only lintian's own notes (such as one on running as root).
  const auto result =
      run_child({.program = {"lintian", "--fail-on", "error,warning", package.string()},
                 .error = Stream::kNull});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

}  // namespace
