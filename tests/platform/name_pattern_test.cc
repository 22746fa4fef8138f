// File-name patterns: wildcards, letter case, the ".*" rule, every other character literal.
#include "platform/name_pattern.h"

#include <gtest/gtest.h>

namespace ketra {
namespace {

// A pattern must cover the whole name: "*.gz" refuses "access.gz.bak", yet accepts "x.gz.gz",
// where the asterisk has to stretch past the first ".gz". A pattern ending in ".*" also accepts
// names without a dot, so "acc*.*" matches "access".
TEST(NamePattern, WildcardsAndCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool want;
  } cases[] = {
      {"access.gz", "*.gz", true},
      {"ACCESS.GZ", "*.gz", true},
      {"access.gz", "*.GZ", true},
      {"access.gzip", "*.gz", false},
      {"access.gz.bak", "*.gz", false},
      {"x.gz.gz", "*.gz", true},
      {".gz", "*.gz", true},
      {"access", "*.*", true},
      {"access.log", "*.*", true},
      {"a.b.c", "*.*", true},
      {"access", "acc*.*", true},
      {"other", "acc*.*", false},
      {"ab.gz", "a?.gz", true},
      {"a.gz", "a?.gz", false},
      {"abc.gz", "a?.gz", false},
      {"ex2006.gz", "EX*06.GZ", true},
      {"ex200601.gz", "EX*06.GZ", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*b", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*b", false},
      {"anything", "*", true},
      {"", "*", true},
      {"x", "", false},
      {"exact.gz", "exact.gz", true},
      {"\xe4.gz", "\xc4.gz", false},  // only a to z fold
      // Brackets and backslashes are no pattern syntax here.
      {"[a].gz", "[a].gz", true},
      {"a.gz", "[a].gz", false},
      {"[!x]1.gz", "[!x]?.gz", true},
      {"b.gz", "[!x].gz", false},
      {"a\\b", "a\\b", true},
      {"ab", "a\\b", false},
  };
  // The rows with a long run of "a" make a matcher that tries every split between the asterisks
  // very slow, most of all where the final "b" is absent.
  for (const auto& c : cases) {
    EXPECT_EQ(NamePattern(c.pattern).matches(c.name), c.want) << c.name << " ~ " << c.pattern;
  }
}

// Agrees with the matcher: brackets and backslashes are literal there, so they do not make a name
// a pattern here.
TEST(NamePattern, WildcardsAreAsteriskAndQuestionMarkOnly) {
  for (const char* text : {"*.gz", "a?", "*"}) EXPECT_TRUE(has_wildcards(text)) << text;
  for (const char* text : {"a.gz", "[a]", "", "a\\b"}) EXPECT_FALSE(has_wildcards(text)) << text;
}

}  // namespace
}  // namespace ketra
