// The man page as the build configured it: groff finds nothing to warn about, its rendered text
// reads as words that fit an 80-column terminal, and the examples it shows are the files
// shipped in examples/, with the same paths filled in.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "probe_util.h"
#include "run_util.h"
#include "shipped/shipped_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::read_file;
using ketra_test::run_child;
using ketra_test::Stream;

const fs::path kSource = KETRA_SOURCE_DIR;
const std::string kManPage = (ketra_test::kConfigured / "doc/ketra.1").string();

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ManPage, GroffWarnsOfNothing) {
  if (const auto why = ketra_test::tool_unavailable("groff", "--version", "groff-base")) {
    GTEST_SKIP() << *why;
  }
  // -ww: every warning; -z: no output but the warnings (standard error, collected here).
  const auto result =
      run_child({.program = {"groff", "-man", "-ww", "-z", kManPage}, .error = Stream::kPipe});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
}

// A macro given the wrong arguments runs the words of a sentence together, and an example too
// wide for the terminal is cut or wrapped: the rendered page, as man shows it on 80 columns,
// has neither.
TEST(ManPage, RenderedTextReadsAsWordsWithinEightyColumns) {
  if (const auto why = ketra_test::tool_unavailable("groff", "--version", "groff-base")) {
    GTEST_SKIP() << *why;
  }
  const auto rendered =
      run_child({.program = {"groff", "-man", "-Tutf8", "-rLL=80n", "-P-cbou", kManPage},
                 .environment = {"LC_ALL=C.UTF-8"}});
  ASSERT_EQ(rendered.status, 0);
  ASSERT_GT(rendered.output.size(), 10'000u);
  constexpr std::size_t kLongestWord = 48;  // the longest path of the examples is 44
  for (const auto& line : lines_of(rendered.output)) {
    // Columns, not bytes: the page holds a few two-byte letters (UTF-8).
    std::size_t columns = 0;
    for (const unsigned char c : line) columns += (c & 0xC0) != 0x80;
    EXPECT_LE(columns, 80u) << line;
    std::istringstream words(line);
    for (std::string word; words >> word;) EXPECT_LE(word.size(), kLongestWord) << line;
  }
}

// The file's lines but its comments (the page explains them in its prose), and with
// `blank_lines` false its empty lines too.
std::string without_comments(const std::string& text, bool blank_lines) {
  std::string kept;
  for (const auto& line : lines_of(text)) {
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos && line[first] == '#' && !line.starts_with("#!")) continue;
    if (line.empty() && !blank_lines) continue;
    kept += line + "\n";
  }
  return kept;
}

// The blocks of the EXAMPLES section shown without filling (.nf to .fi), their escapes undone.
std::vector<std::string> example_blocks(const std::string& page) {
  std::vector<std::string> blocks;
  const auto section = page.find(".SH EXAMPLES");
  const auto end = page.find(".SH", section + 1);
  std::string* block = nullptr;
  for (const auto& line : lines_of(page.substr(section, end - section))) {
    if (line == ".nf") {
      block = &blocks.emplace_back();
    } else if (line == ".fi") {
      block = nullptr;
    } else if (block != nullptr) {
      std::string text;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          const char escaped = line[++i];
          if (escaped == 'e') text += '\\';
          if (escaped == '-') text += '-';
          // "\&" stands for nothing.
        } else {
          text += line[i];
        }
      }
      *block += text + "\n";
    }
  }
  return blocks;
}

TEST(ManPage, ExamplesAreTheShippedFiles) {
  const std::vector<std::string> blocks = example_blocks(read_file(kManPage));
  const struct {
    fs::path file;
    bool blank_lines;
  } files[] = {
      {ketra_test::kConfigured / "examples/default/ketra", false},
      {ketra_test::kConfigured / "examples/cron/ketra.cron", true},
      {ketra_test::kConfigured / "examples/systemd/ketra.service", true},
      {kSource / "examples/systemd/ketra.timer", true},
      {ketra_test::kConfigured / "examples/logrotate/ketra", true},
  };
  ASSERT_EQ(blocks.size(), std::size(files));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i], without_comments(read_file(files[i].file), files[i].blank_lines))
        << files[i].file;
  }
}

}  // namespace
