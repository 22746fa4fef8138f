// The path file, end to end: the stop cases and the log directory that a run prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::mask_code_locations;
using ketra_test::read_file;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

const std::string kBanner = ketra_test::banner_lines();
// The XXXX:XXXX stands where a real run prints an address that can differ. Output that ends in
// this line is therefore passed through mask_code_locations before it is compared, while the rest
// must match byte for byte.
const std::string kStopLine =
    "STOP in Zeile Keine Zeilennummer in Modul KETRA    an Adresse XXXX:XXXX\r\n";

TEST(PathFile, MissingOrEmptyFileStopsAndIsRemoved) {
  // One text serves both passes: the console must not tell a missing path file from an empty one.
  const std::string want = kBanner +
                           crlf_lines({"", "Bitte legen Sie eine Datei KETRA.PFD an, in der der Pfad zum",
                                       "Verzeichnis mit den Logdateien steht (siehe Beispiel).", "",
                                       ""}) +
                           kStopLine;
  for (const bool present : {false, true}) {
    ScopedTempDir dir;
    // On the first pass no file is made, so the run itself must not leave an empty ketra.pfd
    // behind. On the second pass the zero-byte file must be gone afterwards.
    if (present) write_file("ketra.pfd", "");
    const auto result = run_ketra(dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(mask_code_locations(result.output), want) << "present " << present;
    EXPECT_FALSE(fs::exists("ketra.pfd"));
    EXPECT_FALSE(fs::exists("ketra.log"));
    EXPECT_FALSE(fs::exists("ketra.shn"));
  }
}

// The console asks for KETRA.PFD: a path file made under that spelling, or any other, is read
// when ketra.pfd is missing and it is the only one; of two, neither is taken.
TEST(PathFile, FoundUnderAnotherCaseWhenItIsTheOnlyOne) {
  // The logs directory is made but left empty, so a path that was read shows as zero files, zero
  // entries and no stop line.
  const std::string reads = kBanner + crlf_lines({"", "Der Pfad zu den Daten lautet: ", "logs\\",
                                                  "Dateien: 0 ", " mit 0 Eintraegen."});
  const std::string missing =
      kBanner +
      crlf_lines({"", "Bitte legen Sie eine Datei KETRA.PFD an, in der der Pfad zum",
                  "Verzeichnis mit den Logdateien steht (siehe Beispiel).", "", ""}) +
      kStopLine;
  // The output member is a reference to one of the two strings above, which must outlive the
  // table.
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // name, contents
    int status;
    const std::string& output;
  } cases[] = {
      {{{"KETRA.PFD", "logs\r\n"}}, 0, reads},
      {{{"Ketra.Pfd", "logs\r\n"}}, 0, reads},
      // The exact name wins over another spelling.
      {{{"ketra.pfd", "logs\r\n"}, {"KETRA.PFD", "nowhere\r\n"}}, 0, reads},
      {{{"ketra.PFD", "logs\r\n"}, {"KETRA.pfd", "logs\r\n"}}, 2, missing},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    fs::create_directory("logs");
    for (const auto& [name, contents] : c.files) write_file(name, contents);
    const auto result = run_ketra(dir.path());
    // The label takes the first spelling and the number of files, as in "ketra.PFD of 2".
    const std::string label = c.files.front().first + " of " + std::to_string(c.files.size());
    EXPECT_EQ(result.status, c.status) << label;
    EXPECT_EQ(mask_code_locations(result.output), c.output) << label;
    // Each file stays as it was, and no other spelling is created.
    for (const auto& [name, contents] : c.files) EXPECT_EQ(read_file(name), contents) << label;
    // Only the first file of a row is looked at, so a row that contains ketra.pfd must list it
    // first. The rows need a file system that tells case apart, or two spellings would be one
    // file.
    EXPECT_EQ(fs::exists("ketra.pfd"), c.files.front().first == "ketra.pfd") << label;
  }
  // An empty one is removed, as ketra.pfd is.
  ScopedTempDir dir;
  write_file("KETRA.PFD", "");
  const auto result = run_ketra(dir.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(mask_code_locations(result.output), missing);
  EXPECT_FALSE(fs::exists("KETRA.PFD"));
  EXPECT_FALSE(fs::exists("ketra.pfd"));
}

// A path file kept elsewhere is read through its link; a link to no file makes nothing where it
// points (a run as root would create a file anywhere) and ends the run as a refused file.
TEST(PathFile, ReadThroughALinkToAFileNeverMadeThroughALinkToNone) {
  ScopedTempDir dir;
  fs::create_directory("logs");
  fs::create_directory("kept");
  write_file("kept/paths", "logs\r\n");
  fs::create_symlink("kept/paths", "ketra.pfd");
  const auto read = run_ketra(dir.path());
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(mask_code_locations(read.output),
            kBanner + crlf_lines({"", "Der Pfad zu den Daten lautet: ", "logs\\", "Dateien: 0 ",
                                  " mit 0 Eintraegen."}));
  EXPECT_EQ(read_file("kept/paths"), "logs\r\n");

  fs::remove("ketra.pfd");
  fs::create_symlink("kept/none", "ketra.pfd");
  const auto refused = run_ketra(dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("Pfad-/Datei-Zugriffsfehler"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::exists("kept/none"));
  EXPECT_TRUE(fs::is_symlink("ketra.pfd"));
}

TEST(PathFile, NoDirectoryLineStopsAndKeepsTheFile) {
  // Five lines without a path: a comment, an empty line, blanks only, an indented comment, and an
  // empty line ended by a bare LF.
  const std::string contents = "' comment\r\n\r\n     \r\n   ' indented comment\r\n\n";
  ScopedTempDir dir;
  write_file("ketra.pfd", contents);
  const auto result = run_ketra(dir.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(mask_code_locations(result.output),
            kBanner +
                crlf_lines({"", "Keinen Pfad in der Datei KETRA.PFD gefunden.",
                            "Bitte geben Sie einen Pfad an.", "", ""}) +
                kStopLine);
  // Unlike an empty file, one that holds any text is kept byte for byte, so a user's comments
  // survive the stop.
  EXPECT_EQ(read_file("ketra.pfd"), contents);
  EXPECT_FALSE(fs::exists("ketra.log"));
  EXPECT_FALSE(fs::exists("ketra.shn"));
}

TEST(PathFile, PrintedDirectoryEndsInBackslash) {
  // A backslash is added only where none ends the path: "logs" and "logs\" both print "logs\", and
  // a lone "\" is not doubled. Outer blanks go, the inner one in "my logs" stays, and only the
  // first path line counts, with CRLF or LF endings.
  struct Case {
    std::string contents;
    std::string printed;
  } cases[] = {
      {"logs\r\n", "logs\\"},
      {"logs\\\r\n", "logs\\"},
      {"\\\r\n", "\\"},
      {"   my logs   \r\nother\r\n", "my logs\\"},
      {"' first a comment\n\nunix\nother\n", "unix\\"},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    // The named directories must exist, because a path that is not found ends with status 2
    // instead of 0.
    for (const char* name : {"logs", "my logs", "unix"}) fs::create_directory(name);
    write_file("ketra.pfd", c.contents);
    const auto result = run_ketra(dir.path());
    EXPECT_EQ(result.status, 0) << c.contents;
    EXPECT_EQ(result.output, kBanner +
                                 crlf_lines({"", "Der Pfad zu den Daten lautet: ", c.printed,
                                             "Dateien: 0 ", " mit 0 Eintraegen."}))
        << c.contents;
  }
}

// A directory that is not there would list nothing, run after run, as if all were well.
TEST(PathFile, DirectoryThatIsNotThereStops) {
  // Each entry is a single line ended by CRLF, which the cut below relies on.
  const std::string contents[] = {"D:\\logs\r\n", "missing\r\n",  "file.gz\r\n",
                                  "loop\r\n",     "dangling\r\n", "logs\\missing\r\n"};
  for (const std::string& content : contents) {
    ScopedTempDir dir;
    // With logs present, "logs\missing" fails at its last part alone.
    fs::create_directory("logs");
    write_file("file.gz", "x");
    // The first argument is the target: loop points to itself and can never be resolved, while
    // dangling is a link whose target does not exist.
    fs::create_symlink("loop", "loop");
    fs::create_symlink("gone", "dangling");
    write_file("ketra.pfd", content);
    // Cutting the two bytes of the CRLF turns "missing\r\n" into "missing\", the form the console
    // shows before it stops.
    const std::string printed = content.substr(0, content.size() - 2) + "\\";
    const auto result = run_ketra(dir.path());
    EXPECT_EQ(result.status, 2) << content;
    // The literal is split after \x81, the ü of the DOS code page, because the letters f and e
    // that follow would be read as further hex digits.
    EXPECT_EQ(mask_code_locations(result.output),
              kBanner +
                  crlf_lines({"", "Der Pfad zu den Daten lautet: ", printed, "",
                              "Das Verzeichnis mit den Logdateien wurde nicht gefunden.",
                              "Bitte pr\x81"
                              "fen Sie den Pfad in der Datei KETRA.PFD.",
                              "", ""}) +
                  kStopLine)
        << content;
    EXPECT_EQ(read_file("ketra.pfd"), content);
    // The stop must come before the run creates any of its own files.
    for (const char* untouched : {"ketra.log", "ketra.shn", "ketra.tmp"}) {
      EXPECT_FALSE(fs::exists(untouched)) << content << " " << untouched;
    }
  }
}

}  // namespace
