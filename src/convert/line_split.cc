// Line cleanup and field splitting.
//
// The cleanup passes are defined as "replace the first occurrence, search again from the start".
// Each pass is carried out here in one sweep whose result is the same: dropping bars, inserting
// "-" between the quotes of every "" that has a blank on both sides, and collapsing every run of
// double quotes, all decided on the text as it stands before the pass.
#include "convert/line_split.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/error.h"
#include "support/statement_check.h"

namespace ketra {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::string_view trim_blanks(std::string_view t) {
  const auto last = t.find_last_not_of(' ');
  if (last == kNone) return {};
  t = t.substr(0, last + 1);
  return t.substr(t.find_first_not_of(' '));
}

// Step 2: the trimmed line without its bars.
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

// Step 3. Replacing ` "" ` by ` "-" ` keeps both blanks, so neighbouring empty fields that share
// a blank are both replaced and no replacement makes or breaks another one: every spaced pair of
// the line as it stands gets its "-".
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

// Step 4: every run of double quotes becomes one double quote.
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

// Where the bytes of a few kinds stand in a text: one bit per byte and kind, 64 bytes per word,
// found 16 bytes at a time. The splitting rules then find each position by a bit scan, so a line
// is looked at once however often the rules search it.
template <std::size_t N>
class BytePlaces {
 public:
  BytePlaces(std::string_view text, const std::array<char, N>& kinds)
      : size_(text.size()), words_((text.size() + 63) / 64) {
    for (std::size_t k = 0; k < words_; ++k) {
      const std::size_t start = k * 64;
      const char* block = text.data() + start;
      alignas(16) char tail[64];
      if (size_ - start < 64) {
        // The zero bytes of the padding match no kind.
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, block, size_ - start);
        block = tail;
      }
      mark_block(block, kinds, k);
    }
  }

  // Index of the first byte of kind `kind` at or after `from`, or the text's size.
  std::size_t next(std::size_t kind, std::size_t from) const {
    return scan(from, [&](std::size_t k) { return masks_[k][kind]; });
  }
  // True when a byte of kind `kind`, or of kind `other` too, stands at an index from `from` to
  // before `to`.
  bool any_between(std::size_t from, std::size_t to, std::size_t kind,
                   std::size_t other = N) const {
    if (from >= to) return false;
    const auto word = [&](std::size_t k) {
      return masks_[k][kind] | (other < N ? masks_[k][other] : 0);
    };
    std::size_t k = from / 64;
    const std::size_t last = (to - 1) / 64;
    std::uint64_t bits = word(k) & (~std::uint64_t{0} << (from % 64));
    while (k < last) {
      if (bits != 0) return true;
      bits = word(++k);
    }
    return (bits & (~std::uint64_t{0} >> (63 - (to - 1) % 64))) != 0;
  }
  // Index of the first byte at or after `from` that is not of kind `kind`, or the text's size.
  std::size_t next_other(std::size_t kind, std::size_t from) const {
    return scan(from, [&](std::size_t k) { return ~masks_[k][kind]; });
  }
  // Index of the first byte of kind `first` at or after `from` that a byte of kind `second`
  // follows, or the text's size.
  std::size_t next_pair(std::size_t first, std::size_t second, std::size_t from) const {
    return scan(from, [&](std::size_t k) {
      const std::uint64_t carry = k + 1 < words_ ? masks_[k + 1][second] << 63 : 0;
      return masks_[k][first] & ((masks_[k][second] >> 1) | carry);
    });
  }

 private:
  template <class Word>
  std::size_t scan(std::size_t from, Word word) const {
    if (from >= size_) return size_;
    std::size_t k = from / 64;
    std::uint64_t bits = word(k) & (~std::uint64_t{0} << (from % 64));
    while (bits == 0) {
      if (++k == words_) return size_;
      bits = word(k);
    }
    return std::min(size_, k * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
  }

  void mark_block(const char* block, const std::array<char, N>& kinds, std::size_t k) {
#if defined(__SSE2__)
    __m128i chunks[4];
    for (int j = 0; j < 4; ++j) {
      chunks[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * j));
    }
    for (std::size_t c = 0; c < N; ++c) {
      const __m128i kind = _mm_set1_epi8(kinds[c]);
      std::uint64_t bits = 0;
      for (int j = 0; j < 4; ++j) {
        const auto hits =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunks[j], kind)));
        bits |= std::uint64_t{hits} << (16 * j);
      }
      masks_[k][c] = bits;
    }
#else
    for (std::size_t c = 0; c < N; ++c) {
      std::uint64_t bits = 0;
      for (int j = 0; j < 64; ++j) {
        if (block[j] == kinds[c]) bits |= std::uint64_t{1} << j;
      }
      masks_[k][c] = bits;
    }
#endif
  }

  static constexpr std::size_t kWords = (kMaxTextLength + 63) / 64;
  std::size_t size_;
  std::size_t words_;
  std::uint64_t masks_[kWords][N];
};

constexpr std::size_t kChunk = 16;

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

}  // namespace

std::string_view clean_line(std::string_view line, Text& work, Here where) {
  statement_check();
  if (line.size() > static_cast<std::size_t>(kMaxTextLength)) raise_error(kErrIllegalCall, where);
  const std::string_view trimmed = trim_blanks(line);
  const BytePlaces<2> places(trimmed, {'|', '"'});
  statement_check();
  std::size_t pair = kNone;
  if (places.next(0, 0) < trimmed.size()) {
    copy_without_bars(trimmed, work);
    pair = work.find(kQuotePair);  // dropped bars can join quotes
  } else {
    const std::size_t at = places.next_pair(1, 1, 0);
    if (at == trimmed.size()) return trimmed;  // nothing to replace
    work.assign(trimmed);
    pair = at;
  }
  statement_check();
  if (pair != kNone) {
    fill_empty_quoted_fields(work, pair, where);
    statement_check();
    collapse_quote_runs(work);
  }
  statement_check();
  if (!work.empty() && (work.front() == ' ' || work.back() == ' ')) trim_in_place(work);
  return work;
}

Text clean_line(std::string_view line, Here where) {
  Text work;
  return Text(clean_line(line, work, where));
}

// The work line is not copied and cut: `pos` marks where what is left of it begins, and every
// position of the rules is found at or after it.
int split_fields(std::string_view w, Text& record_line, TextArray& field_list, Here where) {
  statement_check();
  const std::size_t size = w.size();
  if (size > static_cast<std::size_t>(kMaxTextLength)) raise_error(kErrIllegalCall, where);
  enum : std::size_t { kBlank, kQuote, kOpen, kClose };
  const BytePlaces<4> places(w, {' ', '"', '[', ']'});
  // The fields are disjoint pieces of the work line, so the record line, each field and a bar,
  // takes at most size + 100 bytes; 16 more let fields be copied in whole 16-byte chunks.
  record_line.resize(size + kFieldListUpper + 1 + kChunk);
  char* const record = record_line.data();
  std::size_t length = 0;
  std::size_t pos = 0;
  int count = 0;
  for (;;) {
    statement_check();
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
    Text& slot = text_array_at(field_list, count, where);
    slot.clear();
    slot.append(field);
    if (no_blank || pos >= size) break;
  }
  record_line.resize(length);
  if (length > static_cast<std::size_t>(kMaxTextLength)) raise_error(kErrIllegalCall, where);
  return count;
}

}  // namespace ketra
