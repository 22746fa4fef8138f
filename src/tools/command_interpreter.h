// The built-in command interpreter: carries out a command given as a value (verb, arguments,
// where its output goes), never by parsing text that holds a file or directory name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/command_outcome.h"

namespace ketra {

enum class CommandOutput { kConsole, kFile, kDiscard };

// One command. Paths in the arguments use "\" or "/" between directories; "C:" at the start
// names the root. The forms understood:
//   dir PATTERN... /b        the matching regular files, one bare name per line
//   copy SRC DST /y          SRC copied byte for byte over DST
//   copy A + B [C]           the bytes of B appended to A (C, when given, names A)
//   del NAME                 the file NAME, or the files a wildcard NAME matches
//   call PROGRAM ARGS...     the built-in gzip.exe or unix2dos.exe
struct Command {
  std::string verb;               // dir, copy, del, call (any case)
  std::vector<std::string> args;  // each one word, used whole: a path, a pattern or a switch
  CommandOutput output = CommandOutput::kConsole;
  std::string output_file;  // for kFile: emptied or created before the command runs
};

// Carries out `command`, waits for it, and says how it ended; for several files (del, gzip
// with several names, dir with several patterns) the first failure counts. When the output file
// cannot be created, the command does not run; when the output cannot be written whole, a command
// that was done otherwise ends as that write failed. A break request stops the command between
// blocks and removes the file it was writing.
// `work_directory` is where the command's work files lie: a system path ending in "/", or empty
// for the current directory. A relative name there stands for the output file, the target of
// "copy SRC DST", the names of del, and the files of gzip.exe and unix2dos.exe (unix2dos.out
// too); the source of a copy, dir and "copy A + B" keep to the current directory. Names are
// shown as given. When `written` is given, it receives the bytes of the output file when the
// command wrote every one of them there, so that the caller need not read them back; otherwise
// it is left empty (nullopt).
CommandOutcome interpret_command(const Command& command, std::string_view work_directory = {},
                                 std::optional<std::string>* written = nullptr);

}  // namespace ketra
