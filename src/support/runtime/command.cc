// The program's commands and the command-line tail.
#include "support/runtime/command.h"

#include "platform/ascii_case.h"
#include "platform/dos_path_posix.h"
#include "platform/system_file_posix.h"
#include "support/console/keyboard_watch.h"
#include "support/errors/error.h"
#include "tools/command_interpreter.h"

namespace ketra {
namespace {

std::string g_raw_tail;

// The tail rule but for the letters' case: leading blanks dropped, ending before the first CR or
// NUL.
Text tail_as_given(std::string_view raw) {
  const auto first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) return Text();
  raw.remove_prefix(first);
  if (const auto stop = raw.find_first_of(std::string_view("\r\0", 2));
      stop != std::string_view::npos) {
    raw = raw.substr(0, stop);
  }
  return Text(raw);
}

// The value the interpreter carries out for `line`.
Command interpreter_command(const CommandLine& line) {
  Command command;
  command.verb = line.verb();
  command.args.assign(line.args().begin(), line.args().end());
  if (equal_ignoring_case(line.output_target(), kNul)) {
    command.output = CommandOutput::kDiscard;
  } else {
    command.output = CommandOutput::kFile;
    command.output_file = line.output_target();
  }
  return command;
}

}  // namespace

CommandLine::CommandLine(std::string_view verb) : text_(verb), verb_(verb) {}

void CommandLine::add_word(std::string_view word) {
  text_.append(" ").append(word);
  args_.emplace_back(word);
}

void CommandLine::send_output_to(std::string_view target) {
  text_.append(" >").append(target);
  output_target_ = target;
}

CommandLine CommandLine::dir(std::string_view directory, std::string_view mask,
                             std::string_view output_target) {
  CommandLine line("dir");
  // The line holds the mask as the user gave it, so that it is measured as the DOS interpreter
  // would have read it; its words become arguments of their own, so that no blank, quote or ">"
  // in the directory or the mask is ever read as a separator or a redirection.
  line.text_.append(" ").append(directory).append(mask);
  const std::size_t first_end = mask.find(' ');
  // Every word is a pattern in the log directory, not only the first: a further word looked up
  // in the working directory would make the copy take another file, or none, under that name.
  line.args_.push_back(Text(directory).append(mask.substr(0, first_end)));
  std::string_view rest = first_end == std::string_view::npos ? "" : mask.substr(first_end + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find(' ');
    if (const std::string_view word = rest.substr(0, end); !word.empty()) {
      line.args_.push_back(Text(directory).append(word));
    }
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
  }
  line.add_word("/b");
  line.send_output_to(output_target);
  return line;
}

CommandLine CommandLine::copy_over(std::string_view source, std::string_view destination,
                                   std::string_view output_target) {
  CommandLine line("copy");
  line.add_word(source);
  line.add_word(destination);
  line.add_word("/y");
  line.send_output_to(output_target);
  return line;
}

CommandLine CommandLine::copy_append(std::string_view into, std::string_view addition,
                                     std::string_view output_target) {
  CommandLine line("copy");
  line.add_word(into);
  line.add_word("+");
  line.add_word(addition);
  line.add_word(into);
  line.send_output_to(output_target);
  return line;
}

CommandLine CommandLine::del(std::string_view name, std::string_view output_target) {
  CommandLine line("del");
  line.add_word(name);
  line.send_output_to(output_target);
  return line;
}

CommandLine CommandLine::call(std::string_view program,
                              std::initializer_list<std::string_view> args,
                              std::string_view output_target) {
  CommandLine line("call");
  line.add_word(program);
  for (const std::string_view arg : args) line.add_word(arg);
  line.send_output_to(output_target);
  return line;
}

CommandOutcome run_command(const CommandLine& command, Here where) {
  if (!command.fits()) raise_command_too_long(command.text(), where);
  const Command value = interpreter_command(command);
  // The terminal belongs to the command while it runs: Ctrl+C then cuts the command short.
  keyboard_watch_suspend();
  const CommandOutcome outcome = interpret_command(value);
  keyboard_watch_resume();
  return outcome;
}

CommandOutcome run_command_off_thread(const CommandLine& command, std::string_view work_directory,
                                      std::optional<std::string>* written) {
  if (written != nullptr) written->reset();
  if (!command.fits()) return CommandOutcome::kRefused;
  return interpret_command(interpreter_command(command), work_directory, written);
}

CallFailure command_failure(const CommandOutcome& outcome) {
  ErrorNumber otherwise = kErrDeviceIo;
  switch (outcome.kind) {
    case CommandOutcome::kDiskFull:
      otherwise = kErrDiskFull;
      break;
    case CommandOutcome::kNoSuchFile:
      otherwise = kErrFileNotFound;
      break;
    case CommandOutcome::kRefused:
      otherwise = kErrIllegalCall;
      break;
    default:
      break;
  }
  if (outcome.error == 0) return {otherwise, {}};
  return call_failure(outcome.name, outcome.error, otherwise);
}

bool directory_exists(std::string_view directory) {
  const std::optional<std::string> path = dos_path_to_posix(directory);
  return path && system_is_directory(*path);
}

void set_program_arguments(const std::vector<std::string>& arguments) {
  g_raw_tail.clear();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) g_raw_tail += ' ';
    g_raw_tail += arguments[i];
  }
}

Text command_tail() { return command_tail_of(g_raw_tail); }

Text command_tail_of(std::string_view raw) {
  Text tail = tail_as_given(raw);
  for (char& c : tail) c = ascii_upper(c);
  return tail;
}

Text command_tail_as_given() { return tail_as_given(g_raw_tail); }

}  // namespace ketra
