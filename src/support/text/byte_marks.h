// Where the bytes of a few kinds stand in a text, found once so that many searches cost a bit
// scan each: the bytes marked 64 to a word with the widest byte compares the processor has (32
// bytes at a time where it has them, else 16 at a time), and BytePlaces's small queries on the
// marks.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/text/text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ketra {

// The byte compares that mark_bytes uses: the widest the processor has, or the 16-byte ones of
// every x86-64 processor. Their marks are the same.
enum class ByteSearch { kWidest, kBaseline };
// Chooses the compares for the markings that follow; kWidest until then.
void set_byte_search(ByteSearch search);
// Whether the markings use 32-byte compares: kWidest is chosen and the processor has them.
bool wide_byte_search();

namespace byte_marks_detail {

// How the bytes of a text are taken 64 at a time: whole blocks in place; a last partial block
// as the last 64 bytes of the text, its marks shifted down onto the block's own bytes, so that
// nothing is copied; a text shorter than 64 bytes from a copy padded with zero bytes, which
// match no kind.
struct BlockWalk {
  explicit BlockWalk(std::string_view text)
      : text_(text), whole_(text.size() / 64), rest_(text.size() % 64) {}

  // The start of the partial block's 64 bytes; `padded` holds them for a short text.
  const char* last_block(char (&padded)[64]) const {
    if (text_.size() >= 64) return text_.data() + text_.size() - 64;
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, text_.data(), text_.size());
    return padded;
  }
  // The shift that drops the marks of the bytes in front of the partial block.
  unsigned last_shift() const { return text_.size() >= 64 ? static_cast<unsigned>(64 - rest_) : 0; }

  std::string_view text_;
  std::size_t whole_;
  std::size_t rest_;
};

// masks[c]: the bits of the bytes of kind kinds[c] in the 64 bytes at `block`, shifted down by
// `shift`; 16 bytes at a time.
template <std::size_t N>
void mark_block(const char* block, const std::array<char, N>& kinds, std::uint64_t* masks,
                unsigned shift) {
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
    masks[c] = bits >> shift;
  }
#else
  for (std::size_t c = 0; c < N; ++c) {
    std::uint64_t bits = 0;
    for (int j = 0; j < 64; ++j) {
      if (block[j] == kinds[c]) bits |= std::uint64_t{1} << j;
    }
    masks[c] = bits >> shift;
  }
#endif
}

// mark_bytes with 16-byte compares.
template <std::size_t N>
void mark_blocks(std::string_view text, const std::array<char, N>& kinds,
                 std::uint64_t (*masks)[N]) {
  const BlockWalk walk(text);
  for (std::size_t k = 0; k < walk.whole_; ++k) {
    mark_block(text.data() + 64 * k, kinds, masks[k], 0);
  }
  if (walk.rest_ == 0) return;
  char padded[64];
  mark_block(walk.last_block(padded), kinds, masks[walk.whole_], walk.last_shift());
}

#if defined(__x86_64__)
// mark_block with 32-byte compares, for processors that have them.
template <std::size_t N>
__attribute__((target("avx2"))) inline void mark_block_wide(const char* block,
                                                            const __m256i (&kind)[N],
                                                            std::uint64_t* masks, unsigned shift) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  for (std::size_t c = 0; c < N; ++c) {
    const auto low_hits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, kind[c])));
    const auto high_hits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, kind[c])));
    masks[c] = (std::uint64_t{low_hits} | std::uint64_t{high_hits} << 32) >> shift;
  }
}

// mark_bytes with 32-byte compares.
template <std::size_t N>
__attribute__((target("avx2"))) void mark_blocks_wide(std::string_view text,
                                                      const std::array<char, N>& kinds,
                                                      std::uint64_t (*masks)[N]) {
  __m256i kind[N];
  for (std::size_t c = 0; c < N; ++c) kind[c] = _mm256_set1_epi8(kinds[c]);
  const BlockWalk walk(text);
  for (std::size_t k = 0; k < walk.whole_; ++k) {
    mark_block_wide(text.data() + 64 * k, kind, masks[k], 0);
  }
  if (walk.rest_ == 0) return;
  char padded[64];
  mark_block_wide(walk.last_block(padded), kind, masks[walk.whole_], walk.last_shift());
}
#endif

}  // namespace byte_marks_detail

// Sets masks[k][c] to the bits of the bytes of kind kinds[c] in the k-th 64 bytes of `text`,
// bit j for byte 64k + j, for every k up to the last partial block; the bits past the text's
// end are 0. No kind may be the zero byte.
template <std::size_t N>
void mark_bytes(std::string_view text, const std::array<char, N>& kinds,
                std::uint64_t (*masks)[N]) {
#if defined(__x86_64__)
  if (wide_byte_search()) {
    byte_marks_detail::mark_blocks_wide(text, kinds, masks);
    return;
  }
#endif
  byte_marks_detail::mark_blocks(text, kinds, masks);
}

// The places of N kinds of byte in one text, each kind named by its index in the kinds given.
// The text is read only while marking; it need not outlive the places.
template <std::size_t N>
class BytePlaces {
 public:
  // Marks every byte of `text` that equals one of `kinds`. The text has at most 32,767 bytes
  // and no kind is the zero byte.
  BytePlaces(std::string_view text, const std::array<char, N>& kinds)
      : size_(text.size()), words_((text.size() + 63) / 64) {
    mark_bytes(text, kinds, masks_);
  }

  // Index of the first byte of kind `kind` at or after `from`, or the text's size.
  std::size_t next(std::size_t kind, std::size_t from) const {
    return scan(from, [&](std::size_t k) { return masks_[k][kind]; });
  }
  // True when a byte of kind `kind`, or of kind `other` too, stands at an index from `from` to
  // before `to`; `other` = N means no second kind.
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
  // The first set bit at or after `from` of the words that `word` gives, as a byte index no
  // greater than the text's size.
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

  static constexpr std::size_t kWords = (kMaxTextLength + 63) / 64;
  std::size_t size_;
  std::size_t words_;
  std::uint64_t masks_[kWords][N];
};

}  // namespace ketra
