// Console output: the 80-column rule, line ends and the code page of the program's texts.
#include "support/console.h"

#include <gtest/gtest.h>

namespace ketra {
namespace {

// Collects what a console writes when both flags are false, the setting in which line ends come
// out as CR LF. The sink captures `this`, so an instance must stay where it was built: a copy's
// console would still append to the first one's bytes.
struct Captured {
  std::string bytes;
  Console console{[this](std::string_view b) { bytes.append(b); }, false, false};
};

TEST(ConsolePrint, ItemThatDoesNotFitStartsANewLine) {
  struct Case {
    int column;
    // An item may fill the line exactly: 60 + 20 = 80 stays on it, while 70 + 20 = 90 breaks
    // before the item.
    std::string want_after_filler;
  } cases[] = {
      {70, "\r\n" + std::string(20, 'x')},
      {60, std::string(20, 'x')},
  };
  for (const auto& c : cases) {
    Captured out;
    const std::string filler(static_cast<std::size_t>(c.column), '.');
    out.console.print({filler}, LineEnd::kNo);
    out.console.print({std::string(20, 'x')}, LineEnd::kNo);
    EXPECT_EQ(out.bytes, filler + c.want_after_filler) << "column " << c.column;
  }
}

// At column zero a break would gain no room, so none comes first, even for 100 characters.
TEST(ConsolePrint, LongItemAtColumnZeroIsWrittenWhole) {
  Captured out;
  const std::string item(100, 'y');
  out.console.print({item}, LineEnd::kYes);
  EXPECT_EQ(out.bytes, item + "\r\n");
  EXPECT_EQ(out.console.column(), 0);
}

TEST(ConsolePrint, NumberIsCountedWithItsTrailingBlank) {
  Captured out;
  out.console.print({std::string(76, '.')}, LineEnd::kNo);
  out.console.print({" 123 "}, LineEnd::kNo);  // 5 characters, 4 left: a new line first
  EXPECT_EQ(out.bytes, std::string(76, '.') + "\r\n 123 ");
}

TEST(ConsolePrint, DayKeyAndNoticeShareALine) {
  Captured out;
  out.console.print({"20060601"}, LineEnd::kNo);
  out.console.print({std::string(30, 'n')}, LineEnd::kYes);
  EXPECT_EQ(out.bytes, "20060601" + std::string(30, 'n') + "\r\n");
}

TEST(ConsolePrint, LineBreaksInsideATextBecomeCrLf) {
  Captured out;
  out.console.print({"a\nb\rc"}, LineEnd::kNo);
  EXPECT_EQ(out.bytes, "a\r\nb\r\nc");
  // The column counts from the last break inside the text, so only the `c` is counted.
  EXPECT_EQ(out.console.column(), 1);
}

TEST(ConsolePrint, TerminalGetsNewlinesAndUtf8Texts) {
  std::string bytes;
  Console terminal([&](std::string_view b) { bytes.append(b); }, true, true);
  terminal.print({"x"}, LineEnd::kYes);
  // The literal is split because `c` is a hex digit and would otherwise be read into the escape.
  terminal.print_message("dr\x81" "cken");
  EXPECT_EQ(bytes, "x\ndr\xC3\xBC" "cken");
  // With false, each umlaut becomes two ASCII letters, such as 0x84 to `ae`.
  EXPECT_EQ(terminal_text("\x84\x94\x81\x9A\xE1", false), "aeoeueUess");
}

TEST(ConsolePrint, RedirectedKeepsCodePage850) {
  Captured out;
  out.console.print_message("Ger\x84tefehler");
  EXPECT_EQ(out.bytes, "Ger\x84tefehler");
}

TEST(ConsolePrint, PrinterEchoCopiesWhatTheTerminalShows) {
  std::string shown, printed;
  Console terminal([&](std::string_view b) { shown.append(b); }, true, true);
  terminal.print({"before"}, LineEnd::kYes);
  terminal.set_printer_echo([&](std::string_view b) { printed.append(b); });
  terminal.print({"during"}, LineEnd::kYes);
  // A null sink ends the echo; the terminal's own output goes on.
  terminal.set_printer_echo(nullptr);
  terminal.print({"after"}, LineEnd::kYes);
  EXPECT_EQ(shown, "before\nduring\nafter\n");
  EXPECT_EQ(printed, "during\n");
}

}  // namespace
}  // namespace ketra
