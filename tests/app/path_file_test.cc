// The path file, end to end: the two stop cases and the log directory that a run prints.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::mask_code_locations;
using ketra_test::read_file;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

const std::string kBanner = crlf_lines({"", "Ketra - Logs von Trevisor nach Tagen sortieren.",
                                        "Ketra-Entwickler, Version 1.0 vom 1. Juni 2006.",
                                        "Siehe auch https://ketra.example.org/"});
const std::string kStopLine =
    "STOP in Zeile Keine Zeilennummer in Modul KETRA    an Adresse XXXX:XXXX\r\n";

TEST(PathFile, MissingOrEmptyFileStopsAndIsRemoved) {
  const std::string want = kBanner +
                           crlf_lines({"", "Bitte legen Sie eine Datei KETRA.PFD an, in der der Pfad zum",
                                       "Verzeichnis mit den Logdateien steht (siehe Beispiel).", "",
                                       ""}) +
                           kStopLine;
  for (const bool present : {false, true}) {
    ScopedTempDir dir;
    if (present) write_file("ketra.pfd", "");
    const auto result = run_ketra(dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(mask_code_locations(result.output), want) << "present " << present;
    EXPECT_FALSE(fs::exists("ketra.pfd"));
    EXPECT_FALSE(fs::exists("ketra.log"));
    EXPECT_FALSE(fs::exists("ketra.shn"));
  }
}

TEST(PathFile, NoDirectoryLineStopsAndKeepsTheFile) {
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
  EXPECT_EQ(read_file("ketra.pfd"), contents);
  EXPECT_FALSE(fs::exists("ketra.log"));
  EXPECT_FALSE(fs::exists("ketra.shn"));
}

TEST(PathFile, PrintedDirectoryEndsInBackslash) {
  struct Case {
    std::string contents;
    std::string printed;
  } cases[] = {
      {"D:\\logs\r\n", "D:\\logs\\"},
      {"D:\\logs\\\r\n", "D:\\logs\\"},
      {"\\\r\n", "\\"},
      {"   D:\\my logs   \r\nE:\\other\r\n", "D:\\my logs\\"},
      {"' first a comment\n\nD:\\unix\nE:\\other\n", "D:\\unix\\"},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    write_file("ketra.pfd", c.contents);
    const auto result = run_ketra(dir.path());
    EXPECT_EQ(result.status, 0) << c.contents;
    EXPECT_EQ(result.output, kBanner +
                                 crlf_lines({"", "Der Pfad zu den Daten lautet: ", c.printed,
                                             "Dateien: 0 ", " mit 0 Eintraegen."}))
        << c.contents;
  }
}

}  // namespace
