// Console output: items written with the 80-column rule, CR LF and code page 850 bytes when
// standard output is redirected, the terminal's character set when it is a terminal.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ketra {

enum class LineEnd : bool { kNo = false, kYes = true };

class Console {
 public:
  using Sink = std::function<void(std::string_view)>;

  // Writes through `sink`; `terminal` tells whether the bytes reach a terminal (then line ends
  // are "\n" and the program's own texts are shown in `utf8` or plain ASCII) or are redirected.
  Console(Sink sink, bool terminal, bool utf8);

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
  // While set, every byte shown on a terminal is also handed to `printer`.
  void set_printer_echo(Sink printer) { printer_ = std::move(printer); }

 private:
  void emit(std::string_view bytes);
  void write_item(std::string_view item);

  Sink sink_;
  Sink printer_;
  bool terminal_;
  bool utf8_;
  int column_ = 0;
  std::string pending_;
};

// The console of the run, on standard output. Created on first use.
Console& console();

// console().print(items, end): the program's console output.
void console_print(std::initializer_list<std::string_view> items, LineEnd end = LineEnd::kYes);

// Whether the locale's character set is UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is
// set and not empty names "UTF-8" or "utf8", in any case. Otherwise it is taken as code page 850.
bool locale_names_utf8();

// The form in which a code page 850 text appears on a terminal: UTF-8 when `utf8`, else ASCII
// with umlauts spelt out (ae, oe, ue, ss).
std::string terminal_text(std::string_view cp850_text, bool utf8);

}  // namespace ketra
