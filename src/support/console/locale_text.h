// Texts that people read on standard output or standard error outside the console of a run: the
// answers to the options and the program's own lines on standard error. They are written in the
// locale's character set with LF line ends, whether or not they reach a terminal: they are read
// by people and pagers, never by the programs that read a run's console.
#pragma once

#include <string>
#include <string_view>

#include "support/console/console.h"

namespace ketra {

// The name before the program's own lines on standard error, as the system's tools write it.
inline constexpr std::string_view kProgramPrefix = "ketra: ";

// Collects a text in the locale's character set (locale_charset) and writes it at once.
class LocaleText {
 public:
  LocaleText() : charset_(locale_charset()) {}

  // Appends a text of the program, given in code page 850.
  void text(std::string_view cp850_text) { text_ += text_in(cp850_text, charset_); }
  // Appends a text of the system, given in UTF-8.
  void system_text(std::string_view utf8_text) { text_ += utf8_text_in(utf8_text, charset_); }
  // Appends bytes that are the user's, not a text of the program (a name, an option), as they
  // are.
  void user_bytes(std::string_view bytes) { text_ += bytes; }
  // Appends a text of the program and a line end.
  void line(std::string_view cp850_text) {
    text(cp850_text);
    text_ += '\n';
  }

  // Writes the text to standard output, or to standard error.
  void write_to_output() const;
  void write_to_error() const;

 private:
  Charset charset_;
  std::string text_;
};

}  // namespace ketra
