// The Debian source package in debian/: dpkg-buildpackage builds the binary package from a copy
// of the source tree (its files as git lists them), hardened and stripped, holding what Debian's
// policy asks of it and the nightly run with its paths filled in for /usr; lintian, where
// installed, reports nothing on the package and the .changes, --pedantic included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "probe_util.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::read_file;
using ketra_test::run_child;
using ketra_test::Stream;

const fs::path kSource = KETRA_SOURCE_DIR;

// What a command printed on standard output; a failure is the test's.
std::string output_of(const std::vector<std::string>& program) {
  const auto result = run_child({.program = program, .error = Stream::kPipe});
  EXPECT_EQ(result.status, 0) << program.front() << ": " << result.output;
  return result.output;
}

// The package built once for all tests of this file, in a directory removed at the end.
struct BuiltPackage {
  ~BuiltPackage() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::optional<std::string> unavailable;  // why no package could be built here
  fs::path root;
  fs::path deb;
  fs::path changes;
  fs::path unpacked;
};

std::optional<std::string> packaging_unavailable() {
  if (std::getenv("KETRA_PACKAGE_BUILD") != nullptr) {
    return "inside a package build (this suite is its check step)";
  }
  if (auto why = ketra_test::tool_unavailable("dpkg-buildpackage", "--version", "dpkg-dev")) {
    return why;
  }
  // dh has no --version: it wants a debian/ directory for anything it does.
  if (run_child({.program = {"sh", "-c", "command -v dh"}}).status != 0) {
    return "dh is not installed (Debian package debhelper)";
  }
  if (auto why = ketra_test::tool_unavailable("git", "--version", "git")) return why;
  return std::nullopt;
}

// Copies the files of the source tree that git lists (tracked, or new and not ignored) to
// `copy`; nothing when the source is no git tree.
bool copy_source_tree(const fs::path& copy) {
  const auto listed =
      run_child({.program = {"git", "-C", kSource.string(), "ls-files", "-z", "--cached",
                             "--others", "--exclude-standard"},
                 .error = Stream::kNull});
  if (listed.status != 0) return false;
  std::istringstream names(listed.output);
  for (std::string name; std::getline(names, name, '\0');) {
    const fs::path from = kSource / name;
    if (!fs::is_regular_file(fs::symlink_status(from))) continue;  // removed, not yet committed
    fs::create_directories((copy / name).parent_path());
    // Overwriting: a file that a merge left unmerged is listed once per stage.
    fs::copy_file(from, copy / name, fs::copy_options::overwrite_existing);
  }
  return true;
}

const BuiltPackage& built_package() {
  static const std::unique_ptr<BuiltPackage> built = [] {
    auto package = std::make_unique<BuiltPackage>();
    package->unavailable = packaging_unavailable();
    if (package->unavailable) return package;
    std::string pattern = (fs::temp_directory_path() / "ketra-package-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    package->root = pattern;
    const fs::path tree = package->root / "ketra-1.0";
    if (!copy_source_tree(tree)) {
      package->unavailable = "the source tree is no git tree";
      return package;
    }
    const auto missing = run_child({.program = {"dpkg-checkbuilddeps", "-P", "nocheck"},
                                    .directory = tree, .error = Stream::kPipe});
    if (missing.status != 0) {
      package->unavailable = "build dependencies missing: " + missing.output;
      return package;
    }
    // The check step would run this suite again: its tests are not even built.
    const auto build = run_child({.program = {"dpkg-buildpackage", "-us", "-uc", "-b"},
                                  .directory = tree,
                                  .environment = {"DEB_BUILD_OPTIONS=nocheck parallel=4"},
                                  .error = Stream::kPipe});
    EXPECT_EQ(build.status, 0) << build.output;
    package->deb = package->root / "ketra_1.0_amd64.deb";
    for (const auto& entry : fs::directory_iterator(package->root)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("ketra_") && name.ends_with(".deb")) package->deb = entry.path();
      if (name.ends_with(".changes")) package->changes = entry.path();
    }
    package->unpacked = package->root / "unpacked";
    output_of({"dpkg-deb", "--extract", package->deb.string(), package->unpacked.string()});
    output_of({"dpkg-deb", "--control", package->deb.string(),
               (package->unpacked / "DEBIAN").string()});
    return package;
  }();
  return *built;
}

std::string field(const std::string& name) {
  return output_of({"dpkg-deb", "--field", built_package().deb.string(), name});
}

TEST(Package, HoldsWhatDebianAsksAndTheNightlyRunForUsr) {
  const BuiltPackage& package = built_package();
  if (package.unavailable) GTEST_SKIP() << *package.unavailable;
  ASSERT_TRUE(fs::exists(package.deb));

  const std::string contents = output_of({"dpkg-deb", "--contents", package.deb.string()});
  for (const char* path :
       {"./usr/bin/ketra", "./usr/share/man/man1/ketra.1.gz", "./usr/share/doc/ketra/copyright",
        "./usr/share/doc/ketra/changelog.gz", "./etc/default/ketra",
        "./usr/share/doc/ketra/examples/ketra.pfd",
        "./usr/share/doc/ketra/examples/cron/ketra.cron",
        "./usr/share/doc/ketra/examples/systemd/ketra.service",
        "./usr/share/doc/ketra/examples/systemd/ketra.timer",
        "./usr/share/doc/ketra/examples/logrotate/ketra"}) {
    EXPECT_NE(contents.find(std::string(" ") + path + "\n"), std::string::npos) << path;
  }
  // The nightly script is a program, so that cron and systemd can start it.
  EXPECT_NE(contents.find("-rwxr-xr-x root/root"), std::string::npos);
  std::istringstream entries(contents);
  for (std::string line; std::getline(entries, line);) {
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
    if (line.ends_with(" ./usr/libexec/ketra/ketra-nightly")) {
      EXPECT_TRUE(line.starts_with("-rwxr-xr-x ")) << line;
    }
  }
  EXPECT_EQ(read_file(package.unpacked / "DEBIAN/conffiles"), "/etc/default/ketra\n");

  // What the examples and the man page name is where the package puts it.
  const fs::path examples = package.unpacked / "usr/share/doc/ketra/examples";
  EXPECT_NE(read_file(examples / "cron/ketra.cron").find("  ketra  /usr/libexec/ketra/ketra-nightly\n"),
            std::string::npos);
  EXPECT_NE(read_file(examples / "systemd/ketra.service")
                .find("\nExecStart=/usr/libexec/ketra/ketra-nightly --mail\n"),
            std::string::npos);
  EXPECT_NE(read_file(package.unpacked / "etc/default/ketra").find("\nKETRA_DIR=/var/lib/ketra\n"),
            std::string::npos);
  EXPECT_NE(read_file(package.unpacked / "usr/libexec/ketra/ketra-nightly")
                .find("${KETRA:-/usr/bin/ketra}"),
            std::string::npos);
  const std::string man_page = output_of(
      {"gzip", "-dc", (package.unpacked / "usr/share/man/man1/ketra.1.gz").string()});
  for (const std::string& text :
       {read_file(examples / "cron/ketra.cron"), read_file(examples / "systemd/ketra.service"),
        read_file(examples / "logrotate/ketra"), read_file(package.unpacked / "etc/default/ketra"),
        read_file(package.unpacked / "usr/libexec/ketra/ketra-nightly"), man_page}) {
    EXPECT_EQ(text.find("@KETRA_"), std::string::npos) << text;
    EXPECT_EQ(text.find("/usr/local"), std::string::npos) << text;
  }
  // The maintainer scripts add the system user in the group adm and remove it on purge.
  const std::string postinst = read_file(package.unpacked / "DEBIAN/postinst");
  EXPECT_NE(postinst.find("adduser --system --group"), std::string::npos);
  EXPECT_NE(postinst.find("adduser --quiet ketra adm"), std::string::npos);
  EXPECT_NE(read_file(package.unpacked / "DEBIAN/postrm").find("deluser --system"),
            std::string::npos);

  const std::string copyright = read_file(package.unpacked / "usr/share/doc/ketra/copyright");
  EXPECT_TRUE(copyright.starts_with(
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  EXPECT_NE(copyright.find("\nLicense: Apache-2.0\n"), std::string::npos);
  // A native package's version has no Debian revision; its changelog's first entry names it.
  EXPECT_EQ(field("Version"), "1.0\n");
  EXPECT_TRUE(output_of({"gzip", "-dc",
                         (package.unpacked / "usr/share/doc/ketra/changelog.gz").string()})
                  .starts_with("ketra (1.0) "));
  const std::string depends = field("Depends");
  EXPECT_NE(depends.find("adduser"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
  std::istringstream description(field("Description"));
  int lines = 0;
  for (std::string line; std::getline(description, line); ++lines) {
    EXPECT_LT(line.size(), 80u) << line;
  }
  EXPECT_GT(lines, 2);
}

TEST(Package, BinaryIsHardenedAndStripped) {
  const BuiltPackage& package = built_package();
  if (package.unavailable) GTEST_SKIP() << *package.unavailable;
  if (const auto why = ketra_test::tool_unavailable("readelf", "--version", "binutils")) {
    GTEST_SKIP() << *why;
  }
  const std::string binary = (package.unpacked / "usr/bin/ketra").string();
  // A position-independent executable, its relocations read-only once bound at start.
  EXPECT_NE(output_of({"readelf", "-hW", binary}).find("DYN (Position-Independent"),
            std::string::npos);
  EXPECT_NE(output_of({"readelf", "-lW", binary}).find("GNU_RELRO"), std::string::npos);
  const std::string dynamic = output_of({"readelf", "-dW", binary});
  EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
  // The stack protector and the fortified functions are called.
  const std::string symbols = output_of({"readelf", "--dyn-syms", "-W", binary});
  EXPECT_NE(symbols.find(" __stack_chk_fail"), std::string::npos);
  EXPECT_NE(symbols.find("_chk@"), std::string::npos);
  // Stripped, of the compiler's .comment section too.
  const std::string sections = output_of({"readelf", "-SW", binary});
  EXPECT_EQ(sections.find(".symtab"), std::string::npos);
  EXPECT_EQ(sections.find(".comment"), std::string::npos);
}

TEST(Package, LintianReportsNothingPedanticIncluded) {
  const BuiltPackage& package = built_package();
  if (package.unavailable) GTEST_SKIP() << *package.unavailable;
  if (const auto why = ketra_test::tool_unavailable("lintian", "--version", "lintian")) {
    GTEST_SKIP() << *why;
  }
  ASSERT_TRUE(fs::exists(package.changes));
  // Standard error holds no tags, only lintian's own notes (such as one on running as root).
  const auto result = run_child({.program = {"lintian", "-I", "--pedantic", "--fail-on",
                                             "error,warning,info,pedantic",
                                             package.changes.string()},
                                 .error = Stream::kNull});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

}  // namespace
