// Where the bytes of a few kinds stand in a text, found once so that many searches cost a bit
// scan each: one bit per byte and kind, 64 bytes per word, marked by mark_bytes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/text/byte_marks.h"
#include "support/text/text.h"

namespace ketra {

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
