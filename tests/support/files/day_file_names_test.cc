// The names that a journal replay takes for day files: those day_file_name can give, and nothing
// that names another file, a directory or a place outside the working directory.
#include "support/files/day_file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace ketra {
namespace {

TEST(DayFileNamesTest, OnlyNamesThatADayKeyCanGiveAreDayFileNames) {
  const struct {
    std::string name;
    bool day_file;
  } cases[] = {
      {"20060601.dls", true},
      {"_01T0020.dls", true},
      {"a.b-c d.dls", true},
      {"2006060.dls", true},
      {std::string("a\x7f\x80.dls"), true},
      {".dls", false},          // no key
      {"20060601.DLS", false},  // the run writes the suffix in lower case
      {"20060601.dls.x", false},
      {"ketra.shn", false},
      {"ketra.pfd", false},
      {".", false},
      {"..", false},
      {"../20060601.dls", false},
      {"sub/20060601.dls", false},
      {"/tmp/20060601.dls", false},
      {"C:\\20060601.dls", false},
      {"-rf.dls", false},
      {".hidden.dls", false},
      {" 2006060.dls", false},
      {"a\tb.dls", false},
      {std::string("a\0b.dls", 7), false},
      {"a*b.dls", false},
      {"a|b.dls", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_day_file_name(c.name), c.day_file) << c.name;
}

TEST(DayFileNamesTest, EveryNameTheRuleGivesIsADayFileName) {
  for (int c = 0; c < 256; ++c) {
    for (const std::string& key : {std::string(1, static_cast<char>(c)),
                                   std::string("2006") + static_cast<char>(c) + "601"}) {
      const std::string name = day_file_name(key);
      EXPECT_TRUE(is_day_file_name(name)) << c;
    }
  }
}

}  // namespace
}  // namespace ketra
