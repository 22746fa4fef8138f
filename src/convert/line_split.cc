// Line cleanup and field splitting.
//
// Each cleanup pass means "replace the first occurrence, then search again from the start" until
// nothing is left to replace. Each is carried out here in one sweep with the same result:
// dropping bars, inserting "-" between the quotes of every "" that has a blank on both sides,
// and collapsing every run of double quotes, each decided on the text as the pass finds it.
#include "convert/line_split.h"

#include <cstring>

#include "support/errors/error.h"
#include "support/runtime/statement_check.h"
#include "support/text/byte_marks.h"

namespace ketra {
namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::string_view kQuotePair = "\"\"";

std::string_view trim_blanks(std::string_view t) {
  const auto last = t.find_last_not_of(' ');
  if (last == kNone) return {};
  t = t.substr(0, last + 1);
  return t.substr(t.find_first_not_of(' '));
}

// Makes `work` the trimmed line `t` without its bars.
void copy_without_bars(std::string_view t, Text& work) {
  work.clear();
  while (!t.empty()) {
    const void* bar = std::memchr(t.data(), '|', t.size());
    if (bar == nullptr) {
      work.append(t);
      return;
    }
    const auto at = static_cast<std::size_t>(static_cast<const char*>(bar) - t.data());
    work.append(t.data(), at);
    t.remove_prefix(at + 1);
  }
}

// True when the "" at index i has a blank before and after it.
bool is_spaced_pair(std::string_view w, std::size_t i) {
  return i > 0 && w[i - 1] == ' ' && i + 2 < w.size() && w[i + 2] == ' ';
}

// Writes "-" between the quotes of every "" that has a blank on both sides, from the pair at
// `first_pair` on. Replacing ` "" ` by ` "-" ` keeps both blanks, so neighbouring empty fields
// that share a blank are both replaced and no replacement makes or breaks another one: every
// spaced pair of the line as it stands gets its "-". A result over 32,767 bytes: error 5.
void fill_empty_quoted_fields(Text& work, std::size_t first_pair, Here where) {
  std::size_t inserts = 0;
  for (std::size_t i = first_pair; i != kNone; i = work.find(kQuotePair, i + 1)) {
    if (is_spaced_pair(work, i)) ++inserts;
  }
  if (inserts == 0) return;
  const std::size_t old_size = work.size();
  if (old_size + inserts > static_cast<std::size_t>(kMaxTextLength)) {
    raise_error(kErrIllegalCall, where);
  }
  work.resize(old_size + inserts);
  char* const d = work.data();
  // Move the bytes back to front; the bytes in front of `from` are still the original ones.
  std::size_t from = old_size;
  std::size_t to = old_size + inserts;
  char after = '\0';  // the original byte behind `from`; none at the end
  while (to > from) {
    --from;
    const char c = d[from];
    d[--to] = c;
    if (c == '"' && after == ' ' && from >= 2 && d[from - 1] == '"' && d[from - 2] == ' ') {
      d[--to] = '-';
    }
    after = c;
  }
}

// Makes every run of double quotes in `work` one double quote.
void collapse_quote_runs(Text& work) {
  const std::size_t pair = work.find(kQuotePair);
  if (pair == kNone) return;
  char* const d = work.data();
  const std::size_t size = work.size();
  std::size_t out = pair + 1;  // keeps the run's first quote
  std::size_t in = pair + 1;
  while (in < size) {
    while (in < size && d[in] == '"') ++in;  // the rest of the run
    const void* quote = std::memchr(d + in, '"', size - in);
    const std::size_t end =
        quote == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(quote) - d) + 1;
    std::memmove(d + out, d + in, end - in);
    out += end - in;
    in = end;
  }
  work.resize(out);
}

void trim_in_place(Text& work) {
  const auto last = work.find_last_not_of(' ');
  if (last == kNone) {
    work.clear();
    return;
  }
  work.resize(last + 1);
  const auto first = work.find_first_not_of(' ');
  if (first > 0) work.erase(0, first);
}

constexpr std::size_t kChunk = 16;

// statement_check on the program's thread; nothing for work done ahead on another thread.
template <bool kChecked>
inline void check_step() {
  if constexpr (kChecked) statement_check();
}

// Copies `field`, a piece of `text`, to `to` in 16-byte chunks while they stay inside `text`;
// `to` has room for the last chunk's overrun.
void copy_field(char* to, std::string_view field, std::string_view text) {
  const std::size_t rounded = (field.size() + kChunk - 1) / kChunk * kChunk;
  if (static_cast<std::size_t>(field.data() - text.data()) + rounded > text.size()) {
    std::memcpy(to, field.data(), field.size());
    return;
  }
  for (std::size_t i = 0; i < rounded; i += kChunk) std::memcpy(to + i, field.data() + i, kChunk);
}

template <bool kChecked>
std::string_view clean_line_as(std::string_view line, Text& work, Here where) {
  check_step<kChecked>();
  if (line.size() > static_cast<std::size_t>(kMaxTextLength)) raise_error(kErrIllegalCall, where);
  const std::string_view trimmed = trim_blanks(line);
  enum : std::size_t { kBar, kQuote };
  const BytePlaces<2> places(trimmed, {'|', '"'});
  check_step<kChecked>();
  std::size_t pair = kNone;
  if (places.next(kBar, 0) < trimmed.size()) {
    copy_without_bars(trimmed, work);
    pair = work.find(kQuotePair);  // dropped bars can join quotes
  } else {
    const std::size_t at = places.next_pair(kQuote, kQuote, 0);
    if (at == trimmed.size()) return trimmed;  // nothing to replace
    work.assign(trimmed);
    pair = at;
  }
  check_step<kChecked>();
  if (pair != kNone) {
    fill_empty_quoted_fields(work, pair, where);
    check_step<kChecked>();
    collapse_quote_runs(work);
  }
  check_step<kChecked>();
  if (!work.empty() && (work.front() == ' ' || work.back() == ' ')) trim_in_place(work);
  return work;
}

// The work line is not copied and cut: `pos` marks where what is left of it begins, and every
// position of the rules is found at or after it.
// `only_slot`: 0 for every slot, else the one slot that receives its field.
template <bool kChecked>
int split_fields_as(std::string_view w, Text& record_line, TextArray& field_list, Here where,
                    int only_slot = 0) {
  check_step<kChecked>();
  const std::size_t size = w.size();
  if (size > static_cast<std::size_t>(kMaxTextLength)) raise_error(kErrIllegalCall, where);
  enum : std::size_t { kBlank, kQuote, kOpen, kClose };
  const BytePlaces<4> places(w, {' ', '"', '[', ']'});
  // The fields are disjoint pieces of the work line, so the record line, each field and a bar,
  // takes at most size + 100 bytes; 16 more let fields be copied in whole 16-byte chunks.
  record_line.resize(size + kFieldListUpper + 1 + kChunk);
  char* const record = record_line.data();
  // The slots are checked once, not for every field: those of a text array lie side by side.
  text_array_at(field_list, kFieldListUpper, where);
  Text* const slots = &text_array_at(field_list, 0, where);
  std::size_t length = 0;
  std::size_t pos = 0;
  int count = 0;
  for (;;) {
    check_step<kChecked>();
    const std::size_t b = places.next(kBlank, pos);
    const bool no_blank = b == size;
    std::string_view field;
    std::size_t next = size;
    if (no_blank) {
      field = w.substr(pos);
    } else if (!places.any_between(pos, b, kQuote, kOpen)) {
      field = w.substr(pos, b - pos);
      next = b + 1;
    } else if (places.any_between(pos, b, kQuote)) {
      // The field starts at the work line's second byte, wherever its quote stands.
      const std::size_t e = places.next_pair(kQuote, kBlank, places.next(kQuote, pos) + 1);
      if (e < size) {
        field = w.substr(pos + 1, e - pos - 1);
        next = e + 2;
      } else if (w.back() == '"') {
        field = w.substr(pos + 1, size - pos - 2);
      } else {
        field = w.substr(pos + 1);
      }
    } else {
      // A "[" stands before the blank.
      const std::size_t r = places.next(kClose, pos);
      if (r == size) {
        field = w.substr(pos);
      } else {
        // A "]" first of all gives an empty field rather than a negative count.
        field = r == pos ? w.substr(pos, 0) : w.substr(pos + 1, r - pos - 1);
        next = r + 1;
      }
    }
    if (!no_blank) {
      pos = next < size && w[next] != ' ' ? next : places.next_other(kBlank, next);
    }
    copy_field(record + length, field, w);
    length += field.size();
    record[length++] = '|';
    ++count;
    if (count > kFieldListUpper) break;
    if (only_slot == 0 || count == only_slot) slots[count].assign(field);
    if (no_blank || pos >= size) break;
  }
  record_line.resize(length);
  if (length > static_cast<std::size_t>(kMaxTextLength)) raise_error(kErrIllegalCall, where);
  return count;
}

}  // namespace

std::string_view clean_line(std::string_view line, Text& work, Here where) {
  return clean_line_as<true>(line, work, where);
}

std::string_view clean_line_unchecked(std::string_view line, Text& work, Here where) {
  return clean_line_as<false>(line, work, where);
}

int split_fields(std::string_view work_line, Text& record_line, TextArray& field_list, Here where) {
  return split_fields_as<true>(work_line, record_line, field_list, where);
}

int split_fields_unchecked(std::string_view work_line, Text& record_line, TextArray& field_list,
                           Here where) {
  return split_fields_as<false>(work_line, record_line, field_list, where);
}

int split_fields_unchecked_into_slot(std::string_view work_line, Text& record_line,
                                     TextArray& field_list, int slot, Here where) {
  return split_fields_as<false>(work_line, record_line, field_list, where, slot);
}

}  // namespace ketra
