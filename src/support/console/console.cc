// Console output.
#include "support/console/console.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/ascii_case.h"
#include "platform/terminal_posix.h"

namespace ketra {
namespace {

// Turns the program's output into bytes and tracks the column of the current line. Console::print
// gathers its items in pending_ through write_item and passes them in one piece to emit, which
// either holds them or gives them to the sink and, on a terminal, to the printer; print_message
// goes to emit directly. All of these share column_, so a wrap takes account of what was written
// before. The character set conversions go through Unicode code points: kCp850High is indexed to
// leave code page 850 and searched to get back into it.
constexpr int kConsoleWidth = 80;

// Unicode code points of the bytes 0x80 to 0xFF of code page 850.
constexpr char32_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2,
    0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4,
    0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD,
    0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0,
    0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// The lead byte carries the top bits and each following byte six more. 0x00E4 takes two bytes:
// 0xC0 | 3 gives C3 and 0x80 | 0x24 gives A4.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The ASCII spelling of a letter beyond ASCII that German texts hold; "?" for any other.
std::string_view ascii_spelling(char32_t code) {
  switch (code) {
    case 0x00E4: return "ae";
    case 0x00F6: return "oe";
    case 0x00FC: return "ue";
    case 0x00C4: return "Ae";
    case 0x00D6: return "Oe";
    case 0x00DC: return "Ue";
    case 0x00DF: return "ss";
    default: return "?";
  }
}

// Appends the character `code`, beyond ASCII, in `charset`.
void append_character(std::string& out, char32_t code, Charset charset) {
  switch (charset) {
    case Charset::kUtf8:
      append_utf8(out, code);
      return;
    case Charset::kCp850:
      // The table is searched for the code, and its index gives the byte: 0x00E4 stands at index
      // 4, so the byte is 0x84. A code that is not found, 0xFFFD from next_code_point among them,
      // becomes "?".
      for (std::size_t i = 0; i < std::size(kCp850High); ++i) {
        if (kCp850High[i] == code) {
          out += static_cast<char>(0x80 + i);
          return;
        }
      }
      out += '?';
      return;
    case Charset::kAscii:
      out += ascii_spelling(code);
      return;
  }
}

// Whether `value` holds `name` anywhere, in any case.
bool names(std::string_view value, std::string_view name) {
  // Adding on the left keeps the test right for a value shorter than the name, where an unsigned
  // subtraction would wrap round.
  for (std::size_t i = 0; i + name.size() <= value.size(); ++i) {
    if (equal_ignoring_case(value.substr(i, name.size()), name)) return true;
  }
  return false;
}

// The character that begins `text` (UTF-8), and how many bytes it takes; a byte that begins no
// valid sequence counts as one character of its own that no character set holds.
char32_t next_code_point(std::string_view text, std::size_t& length) {
  // The text must not be empty, as its first byte is read at once. The bytes are taken as unsigned
  // so that the comparisons with 0xC2 and above work where char is signed.
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 1;
  // A sequence cut off by the end of the text is treated like a stray byte, so nothing past the
  // end is read.
  if (length == 1 || length > text.size()) {
    length = 1;
    return first < 0x80 ? first : 0xFFFD;
  }
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. C3 A4 gives 3, then (3 << 6) | 0x24 = 0xE4.
  char32_t code = first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      // Just the lead byte is given up, so that a character starting at the byte that broke the
      // sequence is still read.
      length = 1;
      return 0xFFFD;
    }
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return code;
}

}  // namespace

Charset locale_charset() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, but the first one with a value decides alone: LC_ALL=C
    // gives ASCII even when LANG names UTF-8.
    if (value == nullptr || *value == '\0') continue;
    if (names(value, "utf-8") || names(value, "utf8")) return Charset::kUtf8;
    if (names(value, "cp850") || names(value, "ibm850")) return Charset::kCp850;
    return Charset::kAscii;
  }
  return Charset::kAscii;
}

std::string text_in(std::string_view cp850_text, Charset charset) {
  if (charset == Charset::kCp850) return std::string(cp850_text);
  std::string out;
  for (const unsigned char c : cp850_text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      append_character(out, kCp850High[c - 0x80], charset);
    }
  }
  return out;
}

std::string utf8_text_in(std::string_view utf8_text, Charset charset) {
  if (charset == Charset::kUtf8) return std::string(utf8_text);
  std::string out;
  while (!utf8_text.empty()) {
    std::size_t length = 1;
    const char32_t code = next_code_point(utf8_text, length);
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else {
      append_character(out, code, charset);
    }
    utf8_text.remove_prefix(length);
  }
  return out;
}

Console::Console(Sink sink, bool terminal, Charset charset)
    : sink_(std::move(sink)), terminal_(terminal), charset_(charset) {}

void Console::print(std::initializer_list<std::string_view> items, LineEnd end) {
  for (const std::string_view item : items) {
    // An item that fills the line exactly stays on it: at column 70, 10 bytes fit and 11 wrap. An
    // item of over 80 bytes is written uncut and can leave the column past 80; the cast keeps the
    // comparison signed for the negative room that follows.
    if (static_cast<int>(item.size()) > kConsoleWidth - column_ && column_ != 0) {
      pending_ += terminal_ ? "\n" : "\r\n";
      column_ = 0;
    }
    write_item(item);
  }
  if (end == LineEnd::kYes) {
    pending_ += terminal_ ? "\n" : "\r\n";
    column_ = 0;
  }
  // Emptying pending_ in each call keeps the order right when print_message, which bypasses it,
  // comes next.
  emit(pending_);
  pending_.clear();
}

void Console::write_item(std::string_view item) {
  if (item.empty()) return;
  // Nearly every item is one line's text, without a CR or LF inside.
  if (std::memchr(item.data(), '\r', item.size()) == nullptr &&
      std::memchr(item.data(), '\n', item.size()) == nullptr) {
    pending_.append(item);
    column_ += static_cast<int>(item.size());
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < item.size(); ++i) {
    // CR and LF each end a line by themselves, so the pair inside an item makes two line ends.
    // After the loop, start marks the text behind the last one, which alone counts for the column.
    if (item[i] == '\r' || item[i] == '\n') {
      pending_.append(item.substr(start, i - start));
      pending_ += terminal_ ? "\n" : "\r\n";
      column_ = 0;
      start = i + 1;
    }
  }
  pending_.append(item.substr(start));
  column_ += static_cast<int>(item.size() - start);
}

void Console::print_message(std::string_view cp850_text) {
  if (terminal_) {
    emit(text_in(cp850_text, charset_));
  } else {
    emit(cp850_text);
  }
  // Counted in code page 850 bytes, one per character, although an umlaut may have gone out as two
  // bytes of UTF-8 or as "ae".
  column_ += static_cast<int>(cp850_text.size());
}

void Console::line_end() { print({}, LineEnd::kYes); }

// On a terminal this leaves holding_ false, so held_ fills up for redirected output alone.
void Console::hold() { holding_ = !terminal_; }

void Console::let_go() {
  holding_ = false;
  if (held_.empty()) return;
  // Goes to the sink directly; the printer has no part here, as it echoes a terminal and a
  // terminal holds nothing.
  sink_(held_);
  held_.clear();
}

void Console::emit(std::string_view bytes) {
  if (bytes.empty()) return;
  if (holding_) {
    held_.append(bytes);
    return;
  }
  sink_(bytes);
  if (terminal_ && printer_) printer_(bytes);
}

Console& console() {
  // Whether output is a terminal and which character set applies are settled at the first call and
  // stay fixed for the run.
  static Console instance([](std::string_view bytes) { write_all(kStandardOutput, bytes); },
                          is_terminal(kStandardOutput), locale_charset());
  return instance;
}

void console_print(std::initializer_list<std::string_view> items, LineEnd end) {
  console().print(items, end);
}

}  // namespace ketra
