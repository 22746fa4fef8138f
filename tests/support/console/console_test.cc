// Console output: the 80-column rule, line ends and the code page of the program's texts.
#include "support/console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ketra {
namespace {

struct Captured {
  std::string bytes;
  Console console{[this](std::string_view b) { bytes.append(b); }, false, Charset::kCp850};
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

// On a terminal, line ends are LF and the program's own texts are in the locale's character
// set; the bytes of an item, which may be a name, are shown as they are.
TEST(ConsolePrint, TerminalGetsNewlinesAndTheLocalesCharacterSet) {
  struct Case {
    Charset charset;
    std::string shown;
  } cases[] = {
      {Charset::kUtf8, "x\xE1\ndr\xC3\xBC" "cken"},
      {Charset::kCp850, "x\xE1\ndr\x81" "cken"},
      {Charset::kAscii, "x\xE1\ndrueck" "en"},
  };
  for (const Case& c : cases) {
    std::string bytes;
    Console terminal([&](std::string_view b) { bytes.append(b); }, true, c.charset);
    terminal.print({"x\xE1"}, LineEnd::kYes);
    terminal.print_message(
        "dr\x81"
        "cken");
    EXPECT_EQ(bytes, c.shown) << static_cast<int>(c.charset);
  }
}

// The program's texts (code page 850) and the system's (UTF-8, such as strerror's in German) in
// each character set: what no set holds becomes "?", and so does a byte that is no UTF-8.
TEST(ConsolePrint, TextsInEachCharacterSet) {
  const std::string cp850 = "\x84\x94\x81\x8E\x99\x9A\xE1 \x82";  // äöüÄÖÜß é
  EXPECT_EQ(text_in(cp850, Charset::kCp850), cp850);
  EXPECT_EQ(text_in(cp850, Charset::kUtf8),
            "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F \xC3\xA9");
  EXPECT_EQ(text_in(cp850, Charset::kAscii), "aeoeueAeOeUess ?");
  const struct {
    std::string utf8;
    std::string cp850;
    std::string ascii;
  } cases[] = {
      {"Keine Berechtigung", "Keine Berechtigung", "Keine Berechtigung"},
      {"Das Argument ist au\xC3\x9F" "erhalb", "Das Argument ist au\xE1" "erhalb",
       "Das Argument ist ausserhalb"},
      {"\xC3\x9C" "berlauf \xC3\xA9", "\x9A" "berlauf \x82", "Ueberlauf ?"},
      // The euro sign (three bytes), a character of four bytes, a cut sequence, a lone byte.
      {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3 \xFF.", "? ? ? ?.", "? ? ? ?."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_text_in(c.utf8, Charset::kUtf8), c.utf8);
    EXPECT_EQ(utf8_text_in(c.utf8, Charset::kCp850), c.cp850) << c.utf8;
    EXPECT_EQ(utf8_text_in(c.utf8, Charset::kAscii), c.ascii) << c.utf8;
  }
}

TEST(ConsolePrint, RedirectedKeepsCodePage850) {
  Captured out;
  // The byte 0x84 must come out unchanged, not as the two bytes UTF-8 would need.
  out.console.print_message("Ger\x84tefehler");
  EXPECT_EQ(out.bytes, "Ger\x84tefehler");
}

TEST(ConsolePrint, PrinterEchoCopiesWhatTheTerminalShows) {
  std::string shown, printed;
  Console terminal([&](std::string_view b) { shown.append(b); }, true, Charset::kUtf8);
  terminal.print({"before"}, LineEnd::kYes);
  terminal.set_printer_echo([&](std::string_view b) { printed.append(b); });
  terminal.print({"during"}, LineEnd::kYes);
  terminal.set_printer_echo(nullptr);
  terminal.print({"after"}, LineEnd::kYes);
  EXPECT_EQ(shown, "before\nduring\nafter\n");
  EXPECT_EQ(printed, "during\n");
}

}  // namespace
}  // namespace ketra
