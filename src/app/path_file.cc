// The path file.
#include "app/path_file.h"

#include "support/console/console.h"
#include "support/files/channel.h"
#include "support/files/channel_numbers.h"
#include "support/files/file_deletion.h"
#include "support/files/name_in_other_case.h"
#include "support/runtime/command.h"
#include "support/runtime/ending.h"
#include "support/runtime/statement_check.h"

namespace ketra {
namespace {

constexpr std::string_view kPathFile = "ketra.pfd";

// Opening in random mode creates a missing path file, so a missing file and an empty one look
// alike here; both are removed before the program stops. The path file is only read, and may be
// a symbolic link to one kept elsewhere.
void stop_when_missing_or_empty(const Text& path_file) {
  statement_check();
  channel_open(kPathChannel, path_file, "R", Here::current(), LineRule::kDos, LinkRule::kFollowed);
  if (channel_size(kPathChannel) != 0) return;
  statement_check();
  channel_close(kPathChannel);
  delete_file(path_file);
  statement_check();
  console_print({""});
  console_print({"Bitte legen Sie eine Datei KETRA.PFD an, in der der Pfad zum"});
  console_print({"Verzeichnis mit den Logdateien steht (siehe Beispiel)."});
  statement_check();
  program_stop();
}

// The first line that is neither empty nor a comment, trimmed; empty when there is none.
Text first_directory_line() {
  Text line;
  while (!channel_at_end(kPathChannel)) {
    statement_check();
    channel_read_line(kPathChannel, line);
    Text trimmed = text_trim_left(text_trim_right(line));
    if (!trimmed.empty() && text_left(trimmed, 1) != "'") return trimmed;
  }
  return Text();
}

// A log directory that does not exist, or is no directory, would list nothing, run after run,
// and end as if all were well.
void stop_unless_directory(const Text& directory) {
  statement_check();
  if (directory_exists(directory)) return;
  console_print({""});
  console_print({"Das Verzeichnis mit den Logdateien wurde nicht gefunden."});
  console().print_message(
      "Bitte pr\x81"
      "fen Sie den Pfad in der Datei KETRA.PFD.");
  console().line_end();
  statement_check();
  program_stop();
}

}  // namespace

Text read_log_directory() {
  statement_check();
  // The console asks for KETRA.PFD, so a file made under that spelling, or any other, is read
  // when it is the only one.
  const Text path_file = name_in_other_case(kPathFile);
  stop_when_missing_or_empty(path_file);
  statement_check();
  channel_close(kPathChannel);
  channel_open(kPathChannel, path_file, "I", Here::current(), LineRule::kHandWritten);
  Text directory = first_directory_line();
  statement_check();
  if (directory.empty()) {
    console_print({""});
    console_print({"Keinen Pfad in der Datei KETRA.PFD gefunden."});
    console_print({"Bitte geben Sie einen Pfad an."});
    statement_check();
    program_stop();
  }
  statement_check();
  console_print({""});
  statement_check();
  if (text_right(directory, 1) != "\\") directory = text_concat(directory, "\\");
  statement_check();
  console_print({"Der Pfad zu den Daten lautet: "});
  console_print({directory});
  statement_check();
  channel_close(kPathChannel);
  stop_unless_directory(directory);
  return directory;
}

}  // namespace ketra
