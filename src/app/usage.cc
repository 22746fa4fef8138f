// The program's own options.
#include "app/usage.h"

#include <string_view>

#include "app/version.h"
#include "support/console/locale_text.h"
#include "support/runtime/ending.h"

namespace ketra {
namespace {

// Answers the program's own options before a run begins and otherwise collects the mask words for
// it. read_program_call walks the arguments from left to right; the first option it meets is
// classified by option_named, and answer prints the matching text and gives the exit status, which
// goes back to the caller in place of a run. The texts are held in code page 850 and pass through
// LocaleText on their way out. usage_text joins the fixed lines with the exit status table, so a
// status is described in that table alone.
constexpr std::string_view kEndOfOptions = "--";

// The usage text in code page 850, line by line; the exit statuses follow it.
constexpr std::string_view kUsageLines[] = {
    "Aufruf: ketra [--] [MASKE...]",
    "        ketra -h | --help | -V | --version",
    "",
    "Ketra liest aus der Datei ketra.pfd im aktuellen Verzeichnis den Pfad zu den",
    "Logdateien, entpackt jedes neue gzip-Archiv von dort und h\x84ngt jede seiner",
    "Zeilen an die Datei JJJJMMTT.dls ihres Tages im aktuellen Verzeichnis an. Die",
    "Archive kommen nach dem Datum in ihrem Namen an die Reihe (Zeichen 5 bis 12,",
    "TTMMJJJJ; sonst nach ihrem Zeitstempel); Archive, die ketra.shn und",
    "ketra.fpr schon kennen, werden \x81" "bersprungen, auch unter anderem Namen.",
    "",
    "  MASKE          w\x84hlt die Archive statt *.gz, z. B. 'ex01*.gz'; mehrere",
    "                 Muster durch Leerzeichen getrennt, Gro\xE1- und Kleinschreibung",
    "                 gleich",
    "  --             alles Folgende ist Maske, auch was mit - beginnt",
    "  -h, --help     zeigt diesen Text",
    "  -V, --version  zeigt die Version",
    "",
    "Dateien im aktuellen Verzeichnis:",
    "  ketra.pfd     der Pfad zum Verzeichnis mit den Logdateien, auf einer Zeile",
    "  JJJJMMTT.dls  die Zeilen eines Tages",
    "  ketra.shn     die schon verarbeiteten Archive",
    "  ketra.fpr     woran die verarbeiteten Archive am Inhalt erkannt werden",
    "  ketra.log     Beginn und Ende jedes Laufs, die Meldungen der Befehle",
    "  ketra.err     nur bei Befunden: Zeilen ohne 9 Felder, Archive ohne Daten,",
    "                nicht verarbeitete und seitdem ver\x84nderte Archive",
    "  ketra.jnl     das Journal: setzt nach einem Abbruch die Dateien zur\x81" "ck",
    "",
    "Exit-Status:",
};

// usage_text unpacks this by position, so the order of the two members matters.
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

enum class Option { kHelp, kVersion, kUnknown };

// Compares the whole argument, case included: "-v", "-hV" and a lone "-" all come out as kUnknown.
Option option_named(std::string_view argument) {
  if (argument == "-h" || argument == "--help") return Option::kHelp;
  if (argument == "-V" || argument == "--version") return Option::kVersion;
  return Option::kUnknown;
}

void print_usage() {
  LocaleText out;
  // usage_text ends each of its lines itself, so the text goes out as one piece.
  out.text(usage_text());
  out.write_to_output();
}

void print_version() {
  LocaleText out;
  out.line(std::string(kProgramName) + " " + std::string(kVersionText));
  out.line(attribution_line());
  out.write_to_output();
}

// Names the option as it was given: its bytes are the user's, not a text of the program.
void print_unknown_option(std::string_view option) {
  LocaleText out;
  out.text(std::string(kProgramName) + ": Ung\x81ltige Option: ");
  out.user_bytes(option);
  // Ends the line on which the option's own bytes stand; "-x" gives "ketra: Ung\x81ltige Option:
  // -x", then the help hint on a line of its own.
  out.line("");
  out.line("Hilfe: " + std::string(kProgramName) + " --help");
  out.write_to_error();
}

int answer(Option option, std::string_view argument) {
  switch (option) {
    case Option::kHelp:
      print_usage();
      return static_cast<int>(ExitStatus::kNormal);
    case Option::kVersion:
      print_version();
      return static_cast<int>(ExitStatus::kNormal);
    case Option::kUnknown:
      // Leaves the switch for the error message below, the one answer that needs the argument
      // itself.
      break;
  }
  print_unknown_option(argument);
  return static_cast<int>(kUnknownOptionStatus);
}

}  // namespace

std::string usage_text() {
  std::string text;
  // append returns `text` itself, so the line end lands in the same string.
  const auto line = [&text](std::string_view cp850_text) { text.append(cp850_text) += '\n'; };
  for (const std::string_view usage_line : kUsageLines) line(usage_line);
  for (const auto& [status, meaning] : kExitStatusLines) {
    std::string number = std::to_string(static_cast<int>(status));
    // Right-aligns the number in five columns: "2" gets four spaces in front. The subtraction is
    // unsigned, so a number may have five digits at most.
    number.insert(0, 5 - number.size(), ' ');
    line(number + "  " + std::string(meaning));
  }
  line("");
  line("Siehe auch: man ketra, " + std::string(kHomeAddress));
  return text;
}

// The arguments "a*.gz", "--", "-h" give the mask words "a*.gz" and "-h"; "a*.gz", "-V", "-h"
// print the version alone.
ProgramCall read_program_call(const std::vector<std::string>& arguments) {
  ProgramCall call;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    // Only the first "--" is dropped; a later one is a mask word like the rest.
    if (!options_ended && argument == kEndOfOptions) {
      options_ended = true;
    } else if (!options_ended && argument.starts_with('-')) {
      call.answered_status = answer(option_named(argument), argument);
      // Words collected before the option go too, so an answered call never carries a mask.
      call.mask_words.clear();
      return call;
    } else {
      // An empty argument also ends up here, as it does not start with "-".
      call.mask_words.push_back(argument);
    }
  }
  return call;
}

}  // namespace ketra
