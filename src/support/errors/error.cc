// The error text table and the code location of the termination message.
#include "support/errors/error.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/system_error_posix.h"

namespace ketra {
namespace {

// Texts in code page 850: 0x84 a-umlaut, 0x94 o-umlaut, 0x81 u-umlaut, 0x9A U-umlaut, 0xE1 sharp s.
constexpr std::pair<int, std::string_view> kErrorTexts[] = {
    {2, "Syntaxfehler"},
    {5, "Unzul\x84ssiger Funktionsaufruf"},
    {6, "\x9A" "berlauf"},
    {7, "Speicherkapazit\x84t reicht nicht aus"},
    {9, "Index au\xE1" "erhalb des Bereichs"},
    {10, "Doppelte Definition"},
    {11, "Division durch Null"},
    {13, "Unvertr\x84gliche Datentypen"},
    {14, "Platz f\x81r Zeichenkette nicht ausreichend"},
    {16, "Zeichenkettenformel zu umfangreich"},
    {24, "Laufzeitfehler am Ger\x84t"},
    {25, "Ger\x84tefehler"},
    {27, "Papier zu Ende"},
    {40, "Variable erforderlich"},
    {51, "Interner Fehler"},
    {52, "Falscher Dateiname oder Dateinummer"},
    {53, "Datei nicht gefunden"},
    {54, "Falscher Dateimodus"},
    {55, "Datei bereits ge\x94" "ffnet"},
    {57, "Ger\x84te-E/A-Fehler"},
    {58, "Datei existiert bereits"},
    {59, "Falsche Satzl\x84nge"},
    {61, "Diskette/Festplatte voll"},
    {62, "Eingabe nach Dateiende"},
    {63, "Falsche Datensatznummer"},
    {64, "Unzul\x84ssiger Dateiname"},
    {67, "Zu viele Dateien"},
    {68, "Ger\x84t nicht verf\x81gbar"},
    {69, "\x9A" "berlauf des Kommunikationspuffers"},
    {70, "Zugriff nicht gestattet"},
    {71, "Diskette nicht bereit"},
    {72, "Datentr\x84gerfehler"},
    {73, "Erweiterte Eigenschaft nicht verf\x81gbar"},
    {74, "Umbenennen zwischen Disketten/Festplatte"},
    {75, "Pfad-/Datei-Zugriffsfehler"},
    {76, "Pfad nicht gefunden"},
    // Outside the numbers of operations.
    {static_cast<int>(kErrStringSpaceCorrupt), "Zeichenkettenbereich besch\x84" "digt"},
    {static_cast<int>(kErrOutOfStackSpace), "Au\xE1" "erhalb des Stapelbereichs"},
};

// The answer for a number without a table entry, so that error_text has a text for any number it
// is given.
constexpr std::string_view kNoText = "Fehler kann nicht ausgegeben werden";

}  // namespace

// Keeps two views of the failure: the error number that system_error_number picks, and as its
// cause the name with the raw system error. The name is copied, so the caller's view need not
// outlive the call.
CallFailure call_failure(std::string_view name, int error, ErrorNumber otherwise) {
  return {system_error_number(error, otherwise), {std::string(name), error}};
}

// Call it straight after the failing call, since any library call in between may change errno.
CallFailure call_failure(std::string_view name, ErrorNumber otherwise) {
  return call_failure(name, errno, otherwise);
}

// The place is passed in by the caller, so the failure names the call site and not this function.
void raise_error(ErrorNumber number, std::source_location where) { throw Failure{number, where}; }

void raise_error(const CallFailure& failed, std::source_location where) {
  throw Failure{failed.number, where, failed.cause};
}

void raise_system_error(ErrorNumber otherwise, std::string_view name, std::source_location where) {
  // errno is read as an argument, before call_failure copies the name, because the allocation for
  // that copy could change it.
  raise_error(call_failure(name, errno, otherwise), where);
}

void raise_command_too_long(std::string_view command, std::source_location where) {
  // Raised as error 5 with the command itself as the cause. The 0 stands where the other failures
  // carry a system error.
  throw Failure{kErrIllegalCall, where, {std::string(command), 0}};
}

std::string_view error_text(int number) {
  // The table is searched from the top, so its order does not matter as long as each number
  // appears once. The texts are literals, and the returned view stays valid for the whole run.
  for (const auto& [n, text] : kErrorTexts) {
    if (n == number) return text;
  }
  return kNoText;
}

std::string code_location(const std::source_location& where) {
  // FNV-1a over the file's base name, folded to 16 bits: stable across build directories.
  std::string_view file = where.file_name();
  // A name without a slash is hashed whole. As just the base name counts, files of the same name
  // in different directories share one id.
  if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;
  // The bytes are taken as unsigned so that one above 0x7F gives the same hash whether char is
  // signed or not; the product wraps at 32 bits.
  for (const unsigned char c : file) hash = (hash ^ c) * 16777619u;
  // The upper half is folded onto the lower: a hash of 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C.
  const unsigned file_id = (hash >> 16) ^ (hash & 0xFFFFu);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X", file_id & 0xFFFFu,
                static_cast<unsigned>(where.line()) & 0xFFFFu);
  return buffer;
}

}  // namespace ketra
