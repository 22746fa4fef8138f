// The commands the program gives the built-in interpreter, each built from its words together with
// the command line the DOS interpreter would have read for it; and the command-line tail.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors/error.h"
#include "support/text/text.h"
#include "tools/command_outcome.h"
#include "tools/tool_files.h"

namespace ketra {

inline constexpr int kMaxCommandLength = 124;

// One command and its line, made only by the builders below. Each word is one argument, used
// whole: no blank, quote or ">" in it is read as a separator or a redirection. The line writes
// the verb, each word after a blank, then " >" and the output target.
class CommandLine {
 public:
  // "dir DIRECTORY+MASK /b >TARGET": the bare listing of the files in `directory` (ending in "\")
  // that match each word of `mask` (split at blanks, empty ones after the first dropped), every
  // word joined to the directory. The line holds the mask as given, runs of blanks included.
  static CommandLine dir(std::string_view directory, std::string_view mask,
                         std::string_view output_target);
  // "copy SOURCE DESTINATION /y >TARGET": SOURCE copied byte for byte over DESTINATION.
  static CommandLine copy_over(std::string_view source, std::string_view destination,
                               std::string_view output_target);
  // "copy INTO + ADDITION INTO >TARGET": the bytes of ADDITION appended to INTO.
  static CommandLine copy_append(std::string_view into, std::string_view addition,
                                 std::string_view output_target);
  // "del NAME >TARGET": the file NAME, or the files a wildcard NAME matches, deleted.
  static CommandLine del(std::string_view name, std::string_view output_target);
  // "call PROGRAM ARGS... >TARGET": the built-in PROGRAM (gzip.exe, unix2dos.exe) with `args`.
  static CommandLine call(std::string_view program, std::initializer_list<std::string_view> args,
                          std::string_view output_target);

  // The command line as the DOS interpreter reads it; the length rule measures this text.
  const Text& text() const { return text_; }
  // Whether the line keeps to the limit of 124 characters, so that run_command runs it.
  bool fits() const { return text_.size() <= static_cast<std::size_t>(kMaxCommandLength); }
  // The command word: dir, copy, del or call.
  const Text& verb() const { return verb_; }
  // The words after the verb, in order.
  const std::vector<Text>& args() const { return args_; }
  // The file that receives the command's output (emptied or created first), or kNul.
  const Text& output_target() const { return output_target_; }

 private:
  explicit CommandLine(std::string_view verb);
  // Writes `word` after a blank and makes it the next argument.
  void add_word(std::string_view word);
  // Ends the line with " >" and `target`, where the output goes.
  void send_output_to(std::string_view target);

  Text text_;
  Text verb_;
  std::vector<Text> args_;
  Text output_target_;
};

// Runs `command`, waits for it and says how it ended (the callers of the DOS interpreter looked
// only at the files; this value is the built-in commands' own report). A command line of more
// than 124 characters: error 5, naming the command line, and the command does not run.
CommandOutcome run_command(const CommandLine& command, Here where = Here::current());
// As run_command, for a thread other than the program's own: the keyboard watch, which belongs to
// the program's thread, stays on, and a break still stops the command between blocks. A line of
// more than 124 characters is refused (kRefused) and does not run; nothing is thrown.
// `work_directory` (a system path ending in "/", or empty) is where its work files lie, as the
// interpreter's Command has it; the line and the names shown stay those of `command`.
// When `written` is given, it receives the bytes of the output file when the command wrote all
// of them there (interpret_command), else nullopt.
CommandOutcome run_command_off_thread(const CommandLine& command,
                                      std::string_view work_directory = {},
                                      std::optional<std::string>* written = nullptr);

// The failure that stands for a command that did not end as done, for a caller that must end the
// run there. A system call that failed gives the number of its errno by meaning (access refused
// 75, a read-only file system 70, a full disk 61, ...) and names its file; otherwise 61 for a full
// disk, 53 for a missing file, 5 for a refused command, 57 for every other failure.
CallFailure command_failure(const CommandOutcome& outcome);

// Whether `directory`, spelt as the command interpreter reads a path ("\" or "/" between
// directories, a leading "C:" for the root), names an existing directory; symbolic links are
// followed. A name of another drive names none.
bool directory_exists(std::string_view directory);

// Records the program's arguments, which on this system stand for the command-line tail.
void set_program_arguments(const std::vector<std::string>& arguments);
// The tail: the arguments joined by single blanks, leading blanks dropped, ending before the
// first CR or NUL, a to z made upper case; trailing blanks stay.
Text command_tail();
// The tail rule applied to a raw tail text.
Text command_tail_of(std::string_view raw);
// The tail as the user typed it: as command_tail, its letters left as they are.
Text command_tail_as_given();

}  // namespace ketra
