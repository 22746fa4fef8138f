// The program's own options.
#include "app/usage.h"

#include <string_view>

#include "app/version.h"
#include "support/console/console.h"
#include "support/runtime/ending.h"

namespace ketra {
namespace {

constexpr std::string_view kOptionPrefix = "--";

// The usage text in code page 850, line by line; the exit statuses follow it.
constexpr std::string_view kUsageLines[] = {
    "Aufruf: ketra [MASKE]",
    "        ketra --help | --version",
    "",
    "Ketra liest aus der Datei ketra.pfd im aktuellen Verzeichnis den Pfad zu den",
    "Logdateien, entpackt jedes neue gzip-Archiv von dort und h\x84ngt jede seiner",
    "Zeilen an die Datei JJJJMMTT.dls ihres Tages im aktuellen Verzeichnis an. Die",
    "Archive kommen nach dem Datum in ihrem Namen an die Reihe (Zeichen 5 bis 12,",
    "TTMMJJJJ); die, die ketra.shn schon nennt, werden \x81" "bersprungen.",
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
};

struct ExitStatusLine {
  ExitStatus status;
  std::string_view meaning;  // code page 850
};

// One line per exit status the program can end with, in ascending order.
constexpr ExitStatusLine kExitStatusLines[] = {
    {ExitStatus::kNormal, "normales Ende"},
    {ExitStatus::kFailure, "Fehler (die Meldung nennt ihn)"},
    {ExitStatus::kStop, "ketra.pfd fehlt oder nennt kein Verzeichnis; ung\x81ltige Option"},
    {ExitStatus::kArchivesUnhandled, "Ende, doch Archive blieben unverarbeitet (siehe ketra.err)"},
    {ExitStatus::kBusy, "Ketra l\x84uft bereits in diesem Verzeichnis"},
    {ExitStatus::kBreak, "Abbruch (Strg+C, SIGTERM, SIGHUP)"},
    {ExitStatus::kStartupFailure, "Start nicht m\x94glich"},
};

// An unknown option ends as a path-file stop does: nothing was done, for a fault of the input.
constexpr ExitStatus kUnknownOptionStatus = ExitStatus::kStop;

void print_line(std::string_view cp850_text) {
  console().print_message(cp850_text);
  console().line_end();
}

void print_usage() {
  for (const std::string_view line : kUsageLines) print_line(line);
  for (const auto& [status, meaning] : kExitStatusLines) {
    std::string number = std::to_string(static_cast<int>(status));
    number.insert(0, 5 - number.size(), ' ');
    print_line(number + "  " + std::string(meaning));
  }
  print_line("");
  console_print({"Siehe auch: man ketra, ", kHomeAddress});
}

// Names the option as it was given: its bytes are the user's, not a text of the program.
void print_unknown_option(std::string_view option) {
  console().print_message("Ung\x81ltige Option: ");
  console_print({option});
  console_print({"Hilfe: ketra --help"});
}

}  // namespace

std::optional<int> answer_program_option(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (!argument.starts_with(kOptionPrefix)) continue;
    if (arguments.size() == 1 && argument == "--help") {
      print_usage();
      return static_cast<int>(ExitStatus::kNormal);
    }
    if (arguments.size() == 1 && argument == "--version") {
      print_version_line();
      return static_cast<int>(ExitStatus::kNormal);
    }
    print_unknown_option(argument);
    return static_cast<int>(kUnknownOptionStatus);
  }
  return std::nullopt;
}

void print_version_line() {
  console_print({kAttribution, ", Version ", kVersionText, " vom 1. Juni 2006."});
}

}  // namespace ketra
