// Console output: the 80-column rule, line ends and the code page of the program's texts.
#include "support/console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ketra {
namespace {

// The lambda holds this object's address, so a copied or moved Captured would have a console still
// writing to the first one's bytes. The bytes are declared first so that they exist before the
// console and outlive it.
struct Captured {
  std::string bytes;
  Console console{[this](std::string_view b) { bytes.append(b); }, false, false};
};

std::string repeated(int count, char c) { return std::string(static_cast<std::size_t>(count), c); }

// Past column zero, an item moves to a new line when column plus length exceeds 80: 60 + 20 stays
// and leaves the column at 80, 61 + 20 breaks and leaves it at 20. An empty item adds nothing, so
// it stays even at 80.
TEST(ConsolePrint, EightyColumnRule) {
  struct Case {
    const char* name;
    std::vector<std::string> items;  // each printed on its own, the last with `end`
    LineEnd end;
    std::string want;
    int column;
  } cases[] = {
      {"item that just fits",
       {repeated(60, '.'), repeated(20, 'x')},
       LineEnd::kNo,
       repeated(60, '.') + repeated(20, 'x'),
       80},
      {"item one column too long starts a new line",
       {repeated(61, '.'), repeated(20, 'x')},
       LineEnd::kNo,
       repeated(61, '.') + "\r\n" + repeated(20, 'x'),
       20},
      {"long item at column zero is written whole",
       {repeated(100, 'y')},
       LineEnd::kYes,
       repeated(100, 'y') + "\r\n",
       0},
      {"long item after text: a new line, then whole, and the next item on a line of its own",
       {"ab", repeated(100, 'z'), "q"},
       LineEnd::kNo,
       "ab\r\n" + repeated(100, 'z') + "\r\nq",
       1},
      {"number counted with its trailing blank",
       {repeated(76, '.'), " 123 "},
       LineEnd::kNo,
       repeated(76, '.') + "\r\n 123 ",
       5},
      {"number that fits with its blank",
       {repeated(75, '.'), " 123 "},
       LineEnd::kNo,
       repeated(75, '.') + " 123 ",
       80},
      {"day key and notice share a line",
       {"20060601", repeated(30, 'n')},
       LineEnd::kYes,
       "20060601" + repeated(30, 'n') + "\r\n",
       0},
      {"empty item on a full line stays there",
       {repeated(80, '.'), "", "x"},
       LineEnd::kNo,
       repeated(80, '.') + "\r\nx",
       1},
  };
  for (const auto& c : cases) {
    Captured out;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      // Separate calls let the rule act between items, and the column carries over because no line
      // end comes before the last one.
      out.console.print({c.items[i]}, i + 1 == c.items.size() ? c.end : LineEnd::kNo);
    }
    EXPECT_EQ(out.bytes, c.want) << c.name;
    EXPECT_EQ(out.console.column(), c.column) << c.name;
  }
}

// Both a lone LF and a lone CR turn into the pair, and the column counts from the last break, so
// "c" alone makes it 1.
TEST(ConsolePrint, LineBreaksInsideATextBecomeCrLf) {
  Captured out;
  out.console.print({"a\nb\rc"}, LineEnd::kNo);
  EXPECT_EQ(out.bytes, "a\r\nb\r\nc");
  EXPECT_EQ(out.console.column(), 1);
}

TEST(ConsolePrint, TerminalGetsNewlinesAndUtf8Texts) {
  std::string bytes;
  Console terminal([&](std::string_view b) { bytes.append(b); }, true, true);
  terminal.print({"x"}, LineEnd::kYes);
  // The literal is split because a hex escape takes every hex digit that follows, and the "c" of
  // "cken" would be one.
  terminal.print_message(
      "dr\x81"
      "cken");
  EXPECT_EQ(bytes,
            "x\ndr\xC3\xBC"
            "cken");
  // Without UTF-8 the five code page bytes are spelled out in ASCII, two letters for each.
  EXPECT_EQ(terminal_text("\x84\x94\x81\x9A\xE1", false), "aeoeueUess");
}

TEST(ConsolePrint, RedirectedKeepsCodePage850) {
  Captured out;
  // The byte 0x84 must come out unchanged, not as the two bytes UTF-8 would need.
  out.console.print_message("Ger\x84tefehler");
  EXPECT_EQ(out.bytes, "Ger\x84tefehler");
}

TEST(ConsolePrint, PrinterEchoCopiesWhatTheTerminalShows) {
  std::string shown, printed;
  Console terminal([&](std::string_view b) { shown.append(b); }, true, true);
  terminal.print({"before"}, LineEnd::kYes);
  // The echo covers just the prints made between this call and the one with nullptr, and it gets
  // the terminal's bare newline, not CR LF.
  terminal.set_printer_echo([&](std::string_view b) { printed.append(b); });
  terminal.print({"during"}, LineEnd::kYes);
  terminal.set_printer_echo(nullptr);
  terminal.print({"after"}, LineEnd::kYes);
  EXPECT_EQ(shown, "before\nduring\nafter\n");
  EXPECT_EQ(printed, "during\n");
}

}  // namespace
}  // namespace ketra
