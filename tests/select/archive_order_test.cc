// The order of the archive list: date keys, and the order by date or, for names without one,
// by modification time.
#include "select/archive_order.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

using Names = std::vector<std::string>;

TEST(DateKey, YearMonthDayFromCharacters5To12) {
  struct Case {
    std::string name;
    std::string key;
  } cases[] = {
      {"log_31122005.gz", "20051231"},
      {"LOG_01012006.GZ", "20060101"},
      {"abcd31122005", "20051231"},
      // Short names: what is missing is filled with blanks at the end.
      {"log_0101200", "2000101 "},
      {"abcd3112", "1231    "},
      {"ab.gz", "z       "},
      {"", "        "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_key(c.name), c.key) << c.name;
    EXPECT_EQ(keyed_name(c.name), c.key + c.name) << c.name;
  }
}

// Fills the archive list as the selection does, in listing order, then orders it.
Names ordered(const Names& listed, int spare_room = 0) {
  ArchiveList list;
  size_archive_list(list, static_cast<std::int64_t>(listed.size()) + spare_room);
  for (const auto& name : listed) list.push_back(name);
  order_archives(list, "");
  return list;
}

TEST(OrderArchives, ByDateKeyThenByWholeName) {
  struct Case {
    Names listed;
    Names ordered;
  } cases[] = {
      {{}, {}},
      {{"log_01012006.gz"}, {"log_01012006.gz"}},
      // Plain comparison of the names would put the January name first.
      {{"log_01012006.gz", "log_31122005.gz"}, {"log_31122005.gz", "log_01012006.gz"}},
      {{"log_15062006.gz", "log_01012006.gz", "log_31122005.gz", "log_02012006.gz"},
       {"log_31122005.gz", "log_01012006.gz", "log_02012006.gz", "log_15062006.gz"}},
      {{"zzz_01012006.gz", "aaa_01012006.gz", "abc_01012006.log", "aaa_01012006.gz1"},
       {"aaa_01012006.gz", "aaa_01012006.gz1", "abc_01012006.log", "zzz_01012006.gz"}},
      // Bytes compare unsigned: 0x84 comes after every ASCII letter.
      {{"\x84og_01012006.gz", "log_01012006.gz"}, {"log_01012006.gz", "\x84og_01012006.gz"}},
      {{"log_02012006.gz", "log_01012006.gz", "log_02012006.gz"},
       {"log_01012006.gz", "log_02012006.gz", "log_02012006.gz"}},
      // Short names come back whole, ordered by their blank-filled keys.
      {{"ab.gz", "log_01012006.gz", "abcdefghij", "abcdefghi"},
       {"log_01012006.gz", "abcdefghi", "abcdefghij", "ab.gz"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ordered(c.listed), c.ordered) << testing::PrintToString(c.listed);
    EXPECT_EQ(ordered(c.listed, 2), c.ordered) << testing::PrintToString(c.listed);
  }
}

TEST(CarriesDate, DayAndMonthInRangeInCharacters5To12) {
  struct Case {
    const char* name;
    bool dated;
  } cases[] = {
      {"ex0117052015.gz", true},   {"ex0131122015.gz", true},  {"ex0101012015", true},
      {"ex0132122015.gz", false},  {"ex0100122015.gz", false}, {"ex0131132015.gz", false},
      {"ex0131002015.gz", false},  {"ex013112201", false},     {"access.log.1.gz", false},
      {"access.log-20151217.gz", false}, {"ex01 1122015.gz", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(carries_date(c.name), c.dated) << c.name;
}

void set_mtime(const std::string& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Names without a date in characters 5 to 12 are ordered by their modification time, oldest
// first; equal times by name; a time that cannot be had leaves the key of the name.
TEST(OrderArchives, UndatedNamesByModificationTime) {
  ScopedTempDir dir;
  fs::create_directory("logs");
  const time_t day = 86400;
  const time_t base = 1450000000;  // December 2015
  std::vector<std::string> listed;
  for (int number = 1; number <= 14; ++number) {
    const std::string name = "access.log." + std::to_string(number) + ".gz";
    write_file("logs/" + name, "x");
    set_mtime("logs/" + name, base - number * day);
    listed.push_back(name);
  }
  // Two of one time come in name order.
  write_file("logs/b.log", "x");
  write_file("logs/a.log", "x");
  set_mtime("logs/b.log", base + day);
  set_mtime("logs/a.log", base + day);
  listed.push_back("b.log");
  listed.push_back("a.log");
  ArchiveList list(listed.begin(), listed.end());
  order_archives(list, "logs\\");
  std::vector<std::string> want;
  for (int number = 14; number >= 1; --number) {
    want.push_back("access.log." + std::to_string(number) + ".gz");
  }
  want.push_back("a.log");
  want.push_back("b.log");
  EXPECT_EQ(list, want);

  // A key from the time is stripped whole; a name missing from the directory keeps the key of
  // its characters; names that carry a date keep their key.
  EXPECT_EQ(order_key("logs\\", "a.log").size(), 14u);
  EXPECT_EQ(order_key("logs\\", "missing.gz"), date_key("missing.gz"));
  EXPECT_EQ(order_key("logs\\", "ex0117052015.gz"), "20150517");
}

}  // namespace
}  // namespace ketra
