// The program's own options, end to end: --help and --version answer and end at once, an
// unknown option is named, and none of them touches a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "probe_util.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;

// The usage text as a redirected console shows it: code page 850, CR LF.
const std::string kUsage = crlf_lines({
    "Aufruf: ketra [MASKE]",
    "        ketra --help | --version",
    "",
    "Ketra liest aus der Datei ketra.pfd im aktuellen Verzeichnis den Pfad zu den",
    "Logdateien, entpackt jedes neue gzip-Archiv von dort und h\x84ngt jede seiner",
    "Zeilen an die Datei JJJJMMTT.dls ihres Tages im aktuellen Verzeichnis an. Die",
    "Archive kommen nach dem Datum in ihrem Namen an die Reihe (Zeichen 5 bis 12,",
    "TTMMJJJJ); die, die ketra.shn schon nennt, werden \x81"
    "bersprungen.",
    "",
    "  MASKE      w\x84hlt die Archive statt *.gz, z. B. 'ex01*.gz'; mehrere Muster",
    "             durch Leerzeichen getrennt, Gro\xE1- und Kleinschreibung gleich",
    "  --help     zeigt diesen Text",
    "  --version  zeigt die Versionszeile",
    "",
    "Dateien im aktuellen Verzeichnis:",
    "  ketra.pfd     der Pfad zum Verzeichnis mit den Logdateien, auf einer Zeile",
    "  JJJJMMTT.dls  die Zeilen eines Tages",
    "  ketra.shn     die schon verarbeiteten Archive",
    "  ketra.log     Beginn und Ende jedes Laufs, die Meldungen der Befehle",
    "  ketra.err     fehlerhafte Zeilen, Archive ohne Daten oder nicht verarbeitet",
    "  ketra.jnl     das Journal: setzt nach einem Abbruch die Dateien zur\x81" "ck",
    "",
    "Exit-Status:",
    "    0  normales Ende",
    "    1  Fehler (die Meldung nennt ihn)",
    "    2  ketra.pfd fehlt oder nennt kein Verzeichnis; ung\x81ltige Option",
    "    3  Ende, doch Archive blieben unverarbeitet (siehe ketra.err)",
    "   75  Ketra l\x84uft bereits in diesem Verzeichnis",
    "  130  Abbruch (Strg+C, SIGTERM, SIGHUP)",
    "  255  Start nicht m\x94glich",
    "",
    "Siehe auch: man ketra, https://ketra.example.org/",
});

// The lines of a run's console output, without their CR LF.
std::vector<std::string> console_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(ProgramOptions, AnsweredWithoutTouchingAFile) {
  // The version line is the third line of the banner that every run shows.
  ScopedTempDir banner_dir;
  const auto banner_lines = console_lines(run_ketra(banner_dir.path()).output);
  ASSERT_GT(banner_lines.size(), 2u);
  const std::string version_line = banner_lines[2] + "\r\n";
  ASSERT_TRUE(version_line.starts_with("Ketra-Entwickler, Version ")) << version_line;

  const std::string kUnknown = "\r\nHilfe: ketra --help\r\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;
  } cases[] = {
      {{"--help"}, 0, kUsage},
      {{"--version"}, 0, version_line},
      {{"--hilfe"}, 2, "Ung\x81ltige Option: --hilfe" + kUnknown},
      {{"--HELP"}, 2, "Ung\x81ltige Option: --HELP" + kUnknown},
      {{"--"}, 2, "Ung\x81ltige Option: --" + kUnknown},
      {{"--help", "*.gz"}, 2, "Ung\x81ltige Option: --help" + kUnknown},
      {{"*.gz", "--version"}, 2, "Ung\x81ltige Option: --version" + kUnknown},
      {{"--ma\xC3\x9F"}, 2, "Ung\x81ltige Option: --ma\xC3\x9F" + kUnknown},
  };
  for (const auto& c : cases) {
    const std::string name = c.arguments.front() + (c.arguments.size() > 1 ? " ..." : "");
    ScopedTempDir dir;
    const auto result = run_ketra(dir.path(), c.arguments);
    EXPECT_EQ(result.status, c.status) << name;
    EXPECT_EQ(result.output, c.output) << name;
    EXPECT_TRUE(fs::is_empty(dir.path())) << name;
  }
}

TEST(ProgramOptions, UsageFitsAnEightyColumnConsole) {
  for (const auto& line : console_lines(kUsage)) EXPECT_LE(line.size(), 80u) << line;
}

TEST(ProgramOptions, OneDashIsAMaskNotAnOption) {
  ScopedTempDir dir;
  const auto result = run_ketra(dir.path(), {"-help"});
  EXPECT_TRUE(result.output.starts_with("\r\nKetra - Logs von Trevisor")) << result.output;
}

TEST(ProgramOptions, UsageOnATerminalInItsCharacterSetAndWithoutAKeyWait) {
  if (const auto why = ketra_test::pseudo_terminal_unavailable()) GTEST_SKIP() << *why;
  struct Case {
    const char* locale;
    const char* shown;
  } cases[] = {
      {"C.UTF-8", "h\xC3\xA4ngt jede seiner"},
      {"C", "haengt jede seiner"},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    ketra_test::Child run({.program = {KETRA_BINARY, "--help"},
                           .environment = {std::string("LC_ALL=") + c.locale},
                           .input = ketra_test::Stream::kTerminal,
                           .output = ketra_test::Stream::kTerminal});
    ASSERT_TRUE(run.wait_for_end(std::chrono::seconds(10))) << c.locale << ": waits";
    EXPECT_EQ(run.status(), 0) << c.locale;
    EXPECT_NE(run.output().find(c.shown), std::string::npos) << c.locale << "\n" << run.output();
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.locale;
  }
}

}  // namespace
