// The byte rules of reading lines.
#include "support/files/line_reader.h"

#include <bit>
#include <cerrno>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/end_mark.h"
#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"
#include "support/errors/error.h"
#include "support/text/byte_marks.h"

namespace ketra {
namespace {

// The first CR or LF of a piece, for the files that people write by hand. They are small, and
// unlike two memchr calls a byte loop never rescans a block full of lines of the other kind.
const char* find_cr_or_lf(const char* piece, std::size_t size) {
  for (const char* p = piece; p != piece + size; ++p) {
    if (*p == '\r' || *p == '\n') return p;
  }
  return nullptr;
}

// The first CR, LF or NUL of a piece: in a converted log almost every line ends at a CR with no
// LF or NUL before it, and one scan for the three then settles the line, where a scan for the CR
// and two over the line for the others would each pay their own start. 32 bytes at a time where
// the processor can (wide_byte_search), else 16 at a time, then a byte at a time for the rest.
#if defined(__x86_64__)
__attribute__((target("avx2"))) const char* find_cr_lf_or_nul_wide(const char* p, const char* end) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i nul = _mm256_setzero_si256();
  for (; end - p >= 32; p += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i found =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, lf)),
                        _mm256_cmpeq_epi8(bytes, nul));
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(found));
    if (mask != 0) return p + std::countr_zero(mask);
  }
  return p;
}
#endif

const char* find_cr_lf_or_nul(const char* piece, std::size_t size) {
  const char* p = piece;
  const char* const end = piece + size;
#if defined(__x86_64__)
  if (wide_byte_search()) {
    p = find_cr_lf_or_nul_wide(p, end);
    if (end - p >= 32) return p;
  }
#endif
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, nul));
    const int mask = _mm_movemask_epi8(found);
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  for (; p != end; ++p) {
    if (*p == '\r' || *p == '\n' || *p == '\0') return p;
  }
  return nullptr;
}

}  // namespace

void LineReader::start(int fd, LineRule rule, std::string_view name) {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kChannelBufferSize);
  begin(fd, rule, name, buffer_.get(), 0);
}

void LineReader::start_in_memory(std::string_view bytes) {
  begin(-1, LineRule::kDos, {}, bytes.data(), bytes.size());
}

void LineReader::begin(int fd, LineRule rule, std::string_view name, const char* data,
                       std::size_t memory_size) {
  fd_ = fd;
  rule_ = rule;
  name_.assign(name);
  fill_ = 0;
  position_ = 0;
  more_data_ = true;
  held_end_mark_ = false;
  piece_after_lf_ = false;
  data_ = data;
  memory_size_ = memory_size;
}

// Reads the next block. False, with the reader at its end for good, when there is none. An
// end mark ends the data only as the file's last byte: one that ends a full block is held back
// until the next read shows whether anything follows it.
bool LineReader::refill(Here where) {
  if (fd_ < 0) {
    // In memory the bytes are handed out once, whole.
    position_ = 0;
    fill_ = memory_size_;
    memory_size_ = 0;
    if (fill_ == 0) more_data_ = false;
    return fill_ != 0;
  }
  std::size_t carried = 0;
  if (held_end_mark_) {
    buffer_[0] = kEndMark;
    carried = 1;
    held_end_mark_ = false;
  }
  const std::size_t wanted = kChannelBufferSize - carried;
  const std::int64_t got = system_read(fd_, buffer_.get() + carried, wanted);
  if (got < 0) raise_system_error(kErrDeviceIo, name_, where);
  position_ = 0;
  fill_ = carried + static_cast<std::size_t>(got);
  // A read that gives less than asked has met the end of the file.
  const bool at_file_end = static_cast<std::size_t>(got) < wanted;
  if (fill_ > 0 && buffer_[fill_ - 1] == kEndMark) {
    --fill_;
    held_end_mark_ = !at_file_end;
  }
  if (fill_ == 0) more_data_ = false;
  return fill_ != 0;
}

bool LineReader::at_end(Here where) {
  if (!more_data_) return true;
  if (position_ < fill_) return false;
  return !refill(where);
}

// Adds bytes of a piece that holds no CR until the line, which begins at `start` of `lines`,
// holds kMaxLineLength bytes, and returns how many bytes of the piece it took. NUL is dropped;
// `after_lf` follows whether the last byte kept was an LF, because a CR right after one stays in
// the line.
std::size_t LineReader::append_piece(Text& lines, std::size_t start, const char* piece,
                                     std::size_t size, bool& after_lf) {
  const std::size_t room = kMaxLineLength - (lines.size() - start);
  const std::size_t plain = size < room ? size : room;
  if (plain == 0) return 0;
  if (std::memchr(piece, '\n', plain) == nullptr && std::memchr(piece, '\0', plain) == nullptr) {
    lines.append(piece, plain);
    after_lf = false;
    return plain;
  }
  std::size_t i = 0;
  for (; i < size && lines.size() - start < kMaxLineLength; ++i) {
    if (piece[i] == '\0') continue;
    lines += piece[i];
    after_lf = piece[i] == '\n';
  }
  return i;
}

// append_piece for a piece that holds neither LF nor NUL.
std::size_t LineReader::append_plain(Text& lines, std::size_t start, const char* piece,
                                     std::size_t size, bool& after_lf) {
  const std::size_t room = kMaxLineLength - (lines.size() - start);
  const std::size_t plain = size < room ? size : room;
  if (plain == 0) return 0;
  lines.append(piece, plain);
  after_lf = false;
  return plain;
}

bool LineReader::append_plain_line(Text& lines) {
  if (rule_ != LineRule::kDos || piece_after_lf_ || position_ >= fill_) return false;
  const char* const begin = data_ + position_;
  const std::size_t available = fill_ - position_;
  const char* const stop = find_cr_lf_or_nul(begin, available);
  // A CR that ends the bytes read may have its LF in the next block.
  if (stop == nullptr || *stop != '\r' || stop + 1 == begin + available) return false;
  const std::size_t length = static_cast<std::size_t>(stop - begin);
  if (length >= kMaxLineLength) return false;
  lines.append(begin, length);
  position_ += length + 1;
  if (data_[position_] == '\n') ++position_;
  return true;
}

namespace {

// Whether the LF at `lf` ends a CR LF whose CR ends a line whatever came before: a CR right after
// an LF stays in its line, and so does one after a NUL that follows an LF, so the byte before it
// must be neither. A CR at `first`, a line's start, ends an empty line.
bool ends_whole_line(const char* first, const char* lf) {
  if (lf == first || lf[-1] != '\r') return false;
  const char* const cr = lf - 1;
  return cr == first || (cr[-1] != '\n' && cr[-1] != '\0');
}

// Just past the last whole line's end in [first, end), or nullptr.
const char* last_whole_line_end(const char* first, const char* end) {
  while (end != first) {
    const void* const found = memrchr(first, '\n', static_cast<std::size_t>(end - first));
    if (found == nullptr) return nullptr;
    const char* const lf = static_cast<const char*>(found);
    if (ends_whole_line(first, lf)) return lf + 1;
    end = lf;
  }
  return nullptr;
}

// Just past the first whole line's end in [from, end), lines beginning at `first`, or nullptr.
const char* first_whole_line_end(const char* first, const char* from, const char* end) {
  while (from != end) {
    const void* const found = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
    if (found == nullptr) return nullptr;
    const char* const lf = static_cast<const char*>(found);
    if (ends_whole_line(first, lf)) return lf + 1;
    from = lf + 1;
  }
  return nullptr;
}

}  // namespace

std::size_t LineReader::take_whole_lines(Text& bytes, std::size_t room) {
  if (rule_ != LineRule::kDos || piece_after_lf_ || position_ >= fill_) return 0;
  const char* const first = data_ + position_;
  const char* const end = data_ + fill_;
  const char* const window_end = room < fill_ - position_ ? first + room : end;
  const char* cut = last_whole_line_end(first, window_end);
  if (cut == nullptr) cut = first_whole_line_end(first, window_end, end);
  if (cut == nullptr) return 0;
  const auto taken = static_cast<std::size_t>(cut - first);
  bytes.append(first, taken);
  position_ += taken;
  return taken;
}

// After a CR that ends a line: an LF right after it belongs to the line end.
void LineReader::take_lf_after_cr(Here where) {
  if (position_ == fill_ && !refill(where)) return;
  if (data_[position_] == '\n') ++position_;
}

// A line that has reached kMaxLineLength bytes: a line end that follows at once (NUL bytes
// aside) still belongs to it. Otherwise the rest is the next line, which is told whether this
// piece ended in an LF, since a CR right after one stays in the line.
void LineReader::end_full_line(bool after_lf, Here where) {
  for (;;) {
    if (position_ == fill_ && !refill(where)) return;
    const char c = data_[position_];
    if (c == '\0') {
      ++position_;
    } else if (c == '\n' && rule_ == LineRule::kHandWritten) {
      ++position_;
      return;
    } else if (c == '\r' && !after_lf) {
      ++position_;
      take_lf_after_cr(where);
      return;
    } else {
      piece_after_lf_ = after_lf;
      return;
    }
  }
}

// Builds the next line from the buffer, block after block; a line longer than kMaxLineLength
// bytes is handed out in pieces of that length, each a line of its own.
void LineReader::append_line(Text& lines, Here where) {
  const bool lf_ends_line = rule_ == LineRule::kHandWritten;
  const std::size_t start = lines.size();
  bool after_lf = piece_after_lf_;
  piece_after_lf_ = false;
  for (;;) {
    if (lines.size() - start == kMaxLineLength) return end_full_line(after_lf, where);
    if (position_ == fill_ && !refill(where)) return;
    const char* const begin = data_ + position_;
    const std::size_t available = fill_ - position_;
    const char* stop = nullptr;
    // No LF and no NUL before the stop: the piece is taken as it stands.
    bool plain = false;
    if (lf_ends_line) {
      stop = find_cr_or_lf(begin, available);
    } else {
      const char* const first = find_cr_lf_or_nul(begin, available);
      plain = first == nullptr || *first == '\r';
      stop = plain ? first
                   : static_cast<const char*>(std::memchr(
                         first, '\r', available - static_cast<std::size_t>(first - begin)));
    }
    const std::size_t span = stop != nullptr ? static_cast<std::size_t>(stop - begin) : available;
    const std::size_t taken = plain ? append_plain(lines, start, begin, span, after_lf)
                                    : append_piece(lines, start, begin, span, after_lf);
    position_ += taken;
    // A full line, or no line end in this block: the top of the loop goes on.
    if (taken < span || stop == nullptr || lines.size() - start == kMaxLineLength) continue;
    ++position_;
    if (*stop == '\n') return;
    if (after_lf) {
      lines += '\r';
      after_lf = false;
      continue;
    }
    // The CR ends the line; an LF right after it belongs to the line end.
    return take_lf_after_cr(where);
  }
}

}  // namespace ketra
