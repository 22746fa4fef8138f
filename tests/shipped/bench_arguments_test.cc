// Every benchmark answers -h/--help with its usage and refuses an argument it cannot read with
// exit status 2, before it generates or runs anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::run_child;
using ketra_test::ScopedTempDir;
using ketra_test::Stream;

TEST(BenchArguments, UsageOrRefusalBeforeAnyRun) {
  const fs::path build = fs::path(KETRA_BINARY).parent_path();
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(KETRA_SOURCE_DIR) / "bench")) {
    const std::string name = entry.path().stem().string();
    if (!name.ends_with("_bench") || entry.path().extension() != ".cc") continue;
    const fs::path binary = build / name;
    if (!fs::exists(binary)) continue;  // built without the benchmarks
    ++checked;
    struct Case {
      std::vector<std::string> arguments;
      int status;
    } cases[] = {
        {{"--help"}, 0},   {{"-h"}, 0}, {{"10", "--help"}, 0},
        {{"--help=1"}, 2}, {{"-x"}, 2}, {{"ten"}, 2},
        {{"10x"}, 2},      {{"0"}, 2},  {{"1", "1", "1", "1", "1", "1"}, 2},
    };
    for (const auto& c : cases) {
      ScopedTempDir dir;
      // TMPDIR here: a benchmark that ran would make its work directory in it.
      ketra_test::ChildOptions options{.program = {binary.string()},
                                       .environment = {"TMPDIR=" + dir.path().string()}};
      options.program.insert(options.program.end(), c.arguments.begin(), c.arguments.end());
      options.error = Stream::kNull;
      const auto result = run_child(options);
      const std::string label = name + " " + c.arguments.front();
      EXPECT_EQ(result.status, c.status) << label;
      if (c.status == 0) {
        EXPECT_TRUE(result.output.starts_with("usage: " + name + " ")) << label << result.output;
      } else {
        EXPECT_EQ(result.output, "") << label;
      }
      EXPECT_TRUE(fs::is_empty(dir.path())) << label;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no benchmark built here (KETRA_BENCH=OFF)";
}

}  // namespace
