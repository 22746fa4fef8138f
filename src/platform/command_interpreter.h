// The built-in command interpreter: carries out a command given as a value (verb, arguments,
// where its output goes), never by parsing text that holds a file or directory name.
#pragma once

#include <string>
#include <vector>

namespace ketra {

enum class CommandOutput { kConsole, kFile, kDiscard };

struct Command {
  std::string text;               // the command line as written for the DOS interpreter
  std::string verb;               // dir, copy, del, call
  std::vector<std::string> args;  // each one word, used whole: a path, a pattern or a switch
  CommandOutput output = CommandOutput::kConsole;
  std::string output_file;        // for kFile: emptied or created before the command runs
};

// Carries out `command` and waits for it. Its success is not reported: callers look at the files
// it was to write. Output to the console goes to standard output.
void interpret_command(const Command& command);

}  // namespace ketra
