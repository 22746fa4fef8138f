// Byte places: every search against a plain scan of the same text, for texts that end at, just
// before and just after the 64-byte word boundaries, with kinds dense and sparse, marked with
// each choice of byte compares.
#include "support/text/byte_marks.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "byte_search_util.h"

namespace ketra {
namespace {

constexpr std::size_t kKindCount = 3;
constexpr std::array<char, kKindCount> kKinds = {' ', '"', '['};

std::size_t plain_next(std::string_view t, char c, std::size_t from) {
  const std::size_t at = from < t.size() ? t.find(c, from) : std::string_view::npos;
  return at == std::string_view::npos ? t.size() : at;
}

std::size_t plain_next_other(std::string_view t, char c, std::size_t from) {
  const std::size_t at = from < t.size() ? t.find_first_not_of(c, from) : std::string_view::npos;
  return at == std::string_view::npos ? t.size() : at;
}

std::size_t plain_next_pair(std::string_view t, char first, char second, std::size_t from) {
  for (std::size_t i = from; i + 1 < t.size(); ++i) {
    if (t[i] == first && t[i + 1] == second) return i;
  }
  return t.size();
}

// `other` = kKindCount: only `kind` counts.
bool plain_any_between(std::string_view t, std::size_t from, std::size_t to, std::size_t kind,
                       std::size_t other) {
  for (std::size_t i = from; i < to; ++i) {
    if (t[i] == kKinds[kind] || (other < kKindCount && t[i] == kKinds[other])) return true;
  }
  return false;
}

// A text of `size` bytes in which each byte is one of the kinds with the chance 1 in `rarity`.
std::string random_text(std::size_t size, unsigned rarity, std::mt19937& random) {
  std::string text(size, 'x');
  for (char& c : text) {
    if (random() % rarity == 0) c = kKinds[random() % kKindCount];
  }
  return text;
}

// The sizes compared: the word boundaries and their neighbours, and the longest text.
std::vector<std::size_t> sizes() {
  std::vector<std::size_t> result = {0, 1, 2, 200, 1000, 32766, 32767};
  for (std::size_t boundary = 64; boundary <= 256; boundary += 64) {
    for (std::size_t size = boundary - 1; size <= boundary + 1; ++size) result.push_back(size);
  }
  return result;
}

// The indexes to search from in a text of `size` bytes, one past its end included: all of them
// in a short text; in a long one, its last ones, some at or beside a word boundary and a few
// others.
std::vector<std::size_t> indexes(std::size_t size, std::mt19937& random) {
  std::vector<std::size_t> result;
  for (std::size_t i = 0; i <= size + 1; ++i) {
    const bool near_boundary = i % 64 <= 1 || i % 64 == 63;
    if (size <= 260 || i + 2 >= size || (near_boundary && random() % 16 == 0) ||
        random() % 1024 == 0) {
      result.push_back(i);
    }
  }
  return result;
}

void expect_scans_from(const BytePlaces<kKindCount>& places, std::string_view text,
                       std::size_t from) {
  for (std::size_t kind = 0; kind < kKindCount; ++kind) {
    const char c = kKinds[kind];
    ASSERT_EQ(places.next(kind, from), plain_next(text, c, from)) << kind << " from " << from;
    ASSERT_EQ(places.next_other(kind, from), plain_next_other(text, c, from))
        << kind << " from " << from;
    for (std::size_t second = 0; second < kKindCount; ++second) {
      ASSERT_EQ(places.next_pair(kind, second, from),
                plain_next_pair(text, c, kKinds[second], from))
          << kind << " then " << second << " from " << from;
    }
  }
}

void expect_any_between(const BytePlaces<kKindCount>& places, std::string_view text,
                        std::size_t from, std::size_t to) {
  for (std::size_t kind = 0; kind < kKindCount; ++kind) {
    for (std::size_t other = 0; other <= kKindCount; ++other) {
      ASSERT_EQ(places.any_between(from, to, kind, other),
                plain_any_between(text, from, to, kind, other))
          << kind << " or " << other << " in [" << from << ", " << to << ")";
    }
  }
}

// Runs `compare` on texts of every size compared, with the kinds dense and sparse, once for
// each choice of byte compares.
template <class Compare>
void compare_on_texts(Compare compare) {
  for (const ByteSearch search : ketra_test::kByteSearches) {
    const ketra_test::ByteSearchScope scope(search);
    std::mt19937 random(64);
    for (const std::size_t size : sizes()) {
      for (const unsigned rarity : {1u, 2u, 150u}) {
        const std::string text = random_text(size, rarity, random);
        const BytePlaces<kKindCount> places(text, kKinds);
        SCOPED_TRACE(testing::Message() << ketra_test::byte_search_name(search) << ", size " << size
                                        << ", rarity " << rarity);
        compare(places, text, indexes(size, random));
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(BytePlaces, SearchesGiveWhatAPlainScanGives) {
  compare_on_texts([](const BytePlaces<kKindCount>& places, std::string_view text,
                      const std::vector<std::size_t>& froms) {
    for (const std::size_t from : froms) {
      expect_scans_from(places, text, from);
      if (testing::Test::HasFatalFailure()) return;
    }
  });
}

TEST(BytePlaces, AnyBetweenGivesWhatAPlainScanGives) {
  compare_on_texts([](const BytePlaces<kKindCount>& places, std::string_view text,
                      const std::vector<std::size_t>& ends) {
    for (const std::size_t from : ends) {
      for (const std::size_t to : ends) {
        if (from > text.size() || to > text.size()) continue;
        expect_any_between(places, text, from, to);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  });
}

}  // namespace
}  // namespace ketra
