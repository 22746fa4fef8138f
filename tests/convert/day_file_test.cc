// Timestamp keys and day files: key positions and month digits, day file names, appending,
// day switches on the console, and files kept in the current directory.
#include "convert/day_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "run_util.h"
#include "support/errors/error.h"
#include "support/files/channel.h"

namespace ketra {
namespace {

// Three letters to a month without separators, so that a month's number follows from the position
// at which its name is found.
constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

// The key rule transcribed with the text operations.
Text literal_timestamp_key(const Text& d, const Text& month_string) {
  // Positions count from 1, and 0 means not found. "Jun" is at 16, and (16 + 2) / 3 is 6; "anF" at
  // 2 gives 1, and a name not found gives 2 / 3, which is 0.
  const int p = text_find(month_string, text_mid(d, 4, 3));
  const std::int16_t m = static_cast<std::int16_t>((p + 2) / 3);
  // The first character of the number's text is dropped before padding: for 6, "00" and "6" join
  // to "006", whose last two characters are "06".
  const Text month = text_right(text_concat("00", text_mid(number_text(m), 2)), 2);
  // Year, month, day, hour, minute and second come from fixed positions whatever the separators
  // are, and the zone is all from position 22 on. Parts beyond the end of a short field are empty,
  // so "abc" gives just "01ab".
  Text key = text_concat(text_mid(d, 8, 4), month);
  key = text_concat(key, text_mid(d, 1, 2));
  key = text_concat(key, text_mid(d, 13, 2));
  key = text_concat(key, text_mid(d, 16, 2));
  key = text_concat(key, text_mid(d, 19, 2));
  return text_concat(key, text_mid(d, 22));
}

// Lists one level only, by bare name. A set compares equal whatever order the directory is read
// in.
std::set<std::string> directory_entries(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(TimestampKey, PartsAtFixedPositions) {
  struct Case {
    const char* date_field;
    const char* key;
  } cases[] = {
      {"01/Jun/2006:08:15:42 +0200", "20060601081542+0200"},
      {"31/Dec/1999:23:59:59 -0500", "19991231235959-0500"},
      {"01/jun/2006:08:15:42 +0200", "20060001081542+0200"},  // case matters: month 00
      {"01/anF/2006:08:15:42 +0200", "20060101081542+0200"},  // across Jan|Feb: January
      {"01/ebM/2006:08:15:42 +0200", "20060201081542+0200"},
      {"01/cXX/2006:08:15:42 +0200", "20060001081542+0200"},
      {"01/ec", "1201"},  // a part of "Dec" at the end
      {"", "01"},         // the empty pattern is found at 1
      {"ab", "01ab"},
      {"abc", "01ab"},
      {"01/Jun", "0601"},
      {"01/Jun/2006:08:15:4", "2006060108154"},  // a part cut short, no zone
      {"01/Jun/2006:08:15:42", "20060601081542"},
      {"[01/Jun/2006:08:15:42 +0200 x", "/20000[0:0:1:4 +0200 x"},  // not a date at all
  };
  // One key is filled again for each case, so anything kept from a longer key before it would
  // show.
  Text key;
  for (const auto& c : cases) {
    build_timestamp_key(c.date_field, kMonths, key);
    EXPECT_EQ(key, c.key) << c.date_field;
    // The transcription is held to the same written-out keys, because the random test below uses
    // it as the reference.
    EXPECT_EQ(literal_timestamp_key(c.date_field, Text(kMonths)), c.key)
        << "transcription, " << c.date_field;
  }
}

TEST(TimestampKey, SameAsTheRuleForAnyDateField) {
  // The fixed seed gives the same dates on every run, so a failure can be repeated.
  std::mt19937 random(1999);
  const char alphabet[] = "JanFebMrpyulgSOctNovD/: +0123456789x";
  // Month strings change now and then, and the same month runs over many lines.
  const Text month_strings[] = {Text(kMonths), "FebJanMarAprMaiJunJulAugSepOktNovDez", "Jan"};
  Text key;
  Text previous;
  for (int i = 0; i < 50000; ++i) {
    // Lengths run from 0 to 31 around the 26 of a full date field, so empty, cut-short and
    // overlong fields all occur.
    Text date(random() % 32, ' ');
    // The size less one leaves out the string's closing NUL.
    for (char& c : date) c = alphabet[random() % (sizeof alphabet - 1)];
    if (random() % 2 == 0) {
      // Mostly the month of the line before, as in a log.
      const char* const months[] = {"Jan", "Feb", "May", "Mai", "Dez", "Dec", "an"};
      // The line before may itself have been random text, so repeats cover odd fields as well as
      // proper dates.
      date = random() % 8 == 0 || previous.empty()
                 ? std::string("17/") + months[random() % 7] + "/2015:10:20:30 +0200"
                 : previous;
    }
    // The list changes every 100 lines while a date may carry over. "Jan" is month 01 in the first
    // list but 02 in the second, so a month remembered without regard to its list would give a
    // wrong key.
    const Text& months = month_strings[i / 100 % 3];
    build_timestamp_key(date, months, key);
    ASSERT_EQ(key, literal_timestamp_key(date, months)) << "[" << date << "] " << months;
    previous = date;
  }
}

// The members' order matters: the console's callback appends to console_bytes_, and days_ is built
// on console_, so each is declared after what it uses. dir_ comes first and is therefore destroyed
// last.
class DayFilesTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the day files are closed while the temporary
  // directory still exists, even when a test stops early.
  void TearDown() override { close_all_channels(); }

  ketra_test::ScopedTempDir dir_;
  std::string console_bytes_;
  Console console_{[this](std::string_view bytes) { console_bytes_.append(bytes); }, false,
                   Charset::kCp850};
  DayFiles days_{console_};
};

TEST_F(DayFilesTest, WorkedExampleLineInItsDayFile) {
  Text key;
  build_timestamp_key("01/Jun/2006:08:15:42 +0200", kMonths, key);
  const Text record =
      "192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET /index.html HTTP/1.1|200|5120|-|"
      "ExampleAgent/1.0 (compatible; Test 5.1)|";
  days_.write_day_record(key, record);
  close_all_channels();
  EXPECT_EQ(ketra_test::read_file("20060601.dls"),
            "20060601081542+0200 192.0.2.1|-|-|01/Jun/2006:08:15:42 +0200|GET /index.html "
            "HTTP/1.1|200|5120|-|ExampleAgent/1.0 (compatible; Test 5.1)|\r\n");
  // The day key stands without a line end, since its line is completed only when another day
  // begins.
  EXPECT_EQ(console_bytes_, "20060601");
  EXPECT_EQ(days_.day_count(), 1);
}

TEST_F(DayFilesTest, DaySwitchesCompleteTheConsoleLineAndAppend) {
  // A day file that is already there must be added to, not replaced.
  ketra_test::write_file("20060601.dls", "earlier run\r\n");
  const char* keys[] = {"20060601000001", "20060601000002", "20060602000003", "20060601000004"};
  for (const char* key : keys) days_.write_day_record(key, "r|");
  // Returning to the first day opens it as a new stretch: its key is shown again and its count
  // restarts at 1, while its record goes after the two already in the file.
  EXPECT_EQ(console_bytes_,
            "20060601 mit 2 Eintraegen.\r\n"
            "20060602 mit 1 Eintraegen.\r\n"
            "20060601");
  EXPECT_EQ(days_.day_count(), 1);
  close_all_channels();
  EXPECT_EQ(ketra_test::read_file("20060601.dls"),
            "earlier run\r\n20060601000001 r|\r\n20060601000002 r|\r\n20060601000004 r|\r\n");
  EXPECT_EQ(ketra_test::read_file("20060602.dls"), "20060602000003 r|\r\n");
}

TEST_F(DayFilesTest, ResetMakesTheNextLineOpenItsDayAgain) {
  days_.write_day_record("20060601000001", "a|");
  days_.write_day_record("20060601000002", "b|");
  // The reset leaves the count at 2 and prints no summary. The next record, though of the same
  // day, shows the key again and counts from 1.
  days_.reset_current_day_key();
  EXPECT_EQ(days_.day_count(), 2);
  days_.write_day_record("20060601000003", "c|");
  EXPECT_EQ(console_bytes_, "2006060120060601");
  EXPECT_EQ(days_.day_count(), 1);
  close_all_channels();
  EXPECT_EQ(ketra_test::read_file("20060601.dls"),
            "20060601000001 a|\r\n20060601000002 b|\r\n20060601000003 c|\r\n");
}

TEST_F(DayFilesTest, ReservedBytesBecomeUnderscoresAndFilesStayInTheCurrentDirectory) {
  std::filesystem::create_directory("sub");
  struct Case {
    // A std::string rather than a plain C string, because one of the keys contains a NUL byte.
    std::string timestamp_key;
    const char* file;
  } cases[] = {
      {"20060601", "20060601.dls"},
      {"01", "01.dls"},
      {"2006/0:1", "2006_0_1.dls"},
      {"../../ab", "_._.._ab.dls"},
      {"..\\..\\cd", "_._.._cd.dls"},
      // A first byte that would hide the file or pass for an option, or a leading blank.
      {".x", "_x.dls"},
      {".", "_.dls"},
      {"-01T0020", "_01T0020.dls"},
      {" 2006060", "_2006060.dls"},
      {"C:\\x", "C__x.dls"},
      {"C:/tmp/x", "C__tmp_x.dls"},
      {"/etc/pas", "_etc_pas.dls"},
      {"sub/x+0200", "sub_x_02.dls"},
      {"\"*+,/:;<", "________.dls"},
      {"=>?[\\]|", "_______.dls"},
      {std::string("a\tb\x1f\x7f\x80", 6) + '\0', "a_b_\x7f\x80_.dls"},
      {"a.b-c d", "a.b-c d.dls"},
      {"a.b.c.d.x", "a.b.c.d..dls"},
  };
  std::set<std::string> want = {"sub"};
  for (const auto& c : cases) {
    // The day key is the first eight bytes of the timestamp key: "sub/x+0200" is cut to
    // "sub/x+02", which becomes "sub_x_02.dls".
    EXPECT_EQ(day_file_name(day_key_of(c.timestamp_key)), c.file) << c.timestamp_key;
    // A journal replay trusts every name the run writes.
    EXPECT_TRUE(is_day_file_name(c.file)) << c.file;
    days_.write_day_record(c.timestamp_key, "r|");
    // The console shows the true day key.
    EXPECT_NE(console_bytes_.find(day_key_of(c.timestamp_key)), std::string::npos)
        << c.timestamp_key;
    want.insert(c.file);
  }
  close_all_channels();
  // Comparing the whole listing also catches a file made under a name that no case expects.
  EXPECT_EQ(directory_entries("."), want);
  // If the slash in "sub/x+02" were taken as a path separator, the file would have landed here.
  EXPECT_TRUE(directory_entries("sub").empty());
  for (const auto& c : cases) {
    // Only the file name is altered; the record inside keeps the full key byte for byte.
    EXPECT_EQ(ketra_test::read_file(c.file), c.timestamp_key + " r|\r\n") << c.file;
  }
}

TEST_F(DayFilesTest, DayFileThatCannotBeOpenedEndsTheRun) {
  days_.write_day_record("20060601000001", "a|");
  // A directory under the day file's name makes the opening fail whatever the user's permissions
  // are.
  std::filesystem::create_directory("20060602.dls");
  EXPECT_THROW(days_.write_day_record("20060602000001", "b|"), Failure);
  close_all_channels();
  // The record of the day before the failure is still in its file.
  EXPECT_EQ(ketra_test::read_file("20060601.dls"), "20060601000001 a|\r\n");
}

}  // namespace
}  // namespace ketra
