// The program as built holds nothing of the fault seam: no function or object of the seam or of
// its power-cut tracking is linked into the binary, only the empty call hook that a test fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "probe_util.h"
#include "run_util.h"

namespace {

struct Symbol {
  char kind;         // as nm shows it: T a function, D, B and R data, lower case when local
  std::string name;  // demangled
};

// The symbols that `nm -C ARGUMENTS...` lists.
std::vector<Symbol> symbols(const std::vector<std::string>& arguments) {
  ketra_test::ChildOptions options{.program = {"nm", "-C"}};
  options.program.insert(options.program.end(), arguments.begin(), arguments.end());
  const ketra_test::RunResult listed = ketra_test::run_child(options);
  EXPECT_EQ(listed.status, 0) << arguments.back();
  const std::regex line(R"(^[0-9a-fA-F]*\s+(\S)\s+(.+)$)");
  std::vector<Symbol> found;
  std::istringstream in(listed.output);
  for (std::string text; std::getline(in, text);) {
    std::smatch parts;
    if (std::regex_match(text, parts, line)) found.push_back({parts[1].str()[0], parts[2].str()});
  }
  return found;
}

TEST(ReleasedProgram, HoldsNoneOfTheFaultSeam) {
  if (const auto why = ketra_test::tool_unavailable("nm", "--version", "binutils")) {
    GTEST_SKIP() << *why;
  }
  // What the seam's library defines of its own: its functions and objects, local ones included;
  // not the inline ones (W, V, u) that it shares with the headers of the program.
  std::set<std::string> seam_names;
  for (const Symbol& symbol : symbols({"--defined-only", KETRA_FAULT_SEAM_LIBRARY})) {
    if (std::string_view("TtDdBbRr").find(symbol.kind) == std::string_view::npos) continue;
    if (symbol.name.find("ketra::") != std::string::npos && !symbol.name.starts_with("std::")) {
      seam_names.insert(symbol.name);
    }
  }
  ASSERT_TRUE(seam_names.contains("ketra::clear_faults()")) << "the seam's library as nm lists it";
  // And the words the seam and the tracking name their parts with, whatever their kind.
  const std::regex seam_word(
      R"((^|[^A-Za-z])(Fault[A-Z]?|arm_fault|clear_faults|unfired_fault|faults?_|power_cut|SeamHook|SeamState))");
  const std::vector<Symbol> program = symbols({KETRA_BINARY});
  ASSERT_TRUE(std::any_of(program.begin(), program.end(),
                          [](const Symbol& symbol) { return symbol.name.starts_with("ketra::"); }))
      << "the program's own symbols, as nm lists them";
  for (const Symbol& symbol : program) {
    EXPECT_FALSE(seam_names.contains(symbol.name)) << symbol.name;
    EXPECT_FALSE(std::regex_search(symbol.name, seam_word)) << symbol.name;
  }
}

}  // namespace
