// Console output: items written with the 80-column rule, CR LF and code page 850 bytes when
// standard output is redirected, the terminal's character set when it is a terminal.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ketra {

enum class LineEnd : bool { kNo = false, kYes = true };

// The character set in which people read the program's own texts: on a terminal, on standard
// error, and in the answers to the options.
enum class Charset { kUtf8, kCp850, kAscii };

class Console {
 public:
  using Sink = std::function<void(std::string_view)>;

  // Writes through `sink`; `terminal` tells whether the bytes reach a terminal (then line ends
  // are "\n" and the program's own texts are shown in `charset`) or are redirected (code page
  // 850 and CR LF, whatever the charset).
  Console(Sink sink, bool terminal, Charset charset);

  // Writes each item in order; an item longer than the room left on a line that is not empty
  // starts a new line first. A CR or LF inside an item is a line end.
  void print(std::initializer_list<std::string_view> items, LineEnd end);
  // Writes one of the program's own texts, given in code page 850, as one item of its own,
  // without the 80-column rule.
  void print_message(std::string_view cp850_text);
  // Writes a line end.
  void line_end();

  // How many bytes the current line holds so far, the program's own texts counted in code page
  // 850.
  int column() const { return column_; }
  // A redirected console holds what it is given from hold() until let_go(), which writes it in
  // one piece, in its order: a stretch of many short texts (a notice per malformed line) then
  // costs one write, not one each. A terminal, which someone reads as it comes, shows every
  // text at once as before.
  void hold();
  void let_go();

  // While set, every byte shown on a terminal is also handed to `printer`.
  void set_printer_echo(Sink printer) { printer_ = std::move(printer); }

 private:
  void emit(std::string_view bytes);
  void write_item(std::string_view item);

  Sink sink_;
  Sink printer_;
  bool terminal_;
  Charset charset_;
  int column_ = 0;
  std::string pending_;
  bool holding_ = false;
  std::string held_;  // what a redirected console holds; its storage reused
};

// The console of the run, on standard output. Created on first use.
Console& console();

// console().print(items, end): the program's console output.
void console_print(std::initializer_list<std::string_view> items, LineEnd end = LineEnd::kYes);

// The locale's character set, by the first of LC_ALL, LC_CTYPE and LANG that is set and not
// empty: UTF-8 when it names "UTF-8" or "utf8", code page 850 when it names "CP850" or "IBM850"
// (in any case), and ASCII otherwise, the C and POSIX locales and an unset locale among them.
Charset locale_charset();

// A text of the program, given in code page 850, in `charset`: unchanged for code page 850; in
// ASCII the letters ä ö ü Ä Ö Ü ß are spelt ae oe ue Ae Oe Ue ss, and any other byte beyond
// ASCII is "?".
std::string text_in(std::string_view cp850_text, Charset charset);
// A text of the system, given in UTF-8 (such as strerror's), in `charset`: unchanged for UTF-8;
// a character that `charset` does not hold becomes "?" (ASCII spells umlauts as text_in does).
std::string utf8_text_in(std::string_view utf8_text, Charset charset);

}  // namespace ketra
