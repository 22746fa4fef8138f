// The built-in command interpreter.
#include "tools/command_interpreter.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/dos_path_posix.h"
#include "platform/name_pattern.h"
#include "platform/requests.h"
#include "platform/system_file_posix.h"
#include "platform/terminal_posix.h"
#include "tools/file_append.h"
#include "tools/gzip_tool.h"
#include "tools/tool_files.h"
#include "tools/tool_report.h"
#include "tools/unix2dos_tool.h"
#include "tools/working_memory.h"

namespace ketra {
namespace {

constexpr std::string_view kFileNotFound = "Datei nicht gefunden";
constexpr std::string_view kAccessDenied = "Zugriff verweigert";
constexpr std::string_view kOneCopied = "        1 Datei(en) kopiert.";
constexpr std::string_view kNoneCopied = "        0 Datei(en) kopiert.";
constexpr std::size_t kKernelCopyChunk = std::size_t{8} << 20;
constexpr std::size_t kSinkFlushSize = std::size_t{64} << 10;

// Where the console output of a command goes: a descriptor, or nowhere. Written in large pieces.
// The first failed write into a file is kept, so that the command can report it.
class OutputSink {
 public:
  // `fd` < 0: nowhere. `checked`: a failed write counts (a file); else it is lost (the console).
  // `copy`, when given, is made to hold every byte written as well.
  OutputSink(int fd, bool checked, std::optional<std::string>* copy = nullptr)
      : fd_(fd), checked_(checked), copy_(copy) {
    if (copy_ != nullptr) copy_->emplace();
  }
  ~OutputSink() { flush(); }
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  void write(std::string_view text) {
    if (fd_ < 0) return;
    pending_.append(text);
    if (pending_.size() >= kSinkFlushSize) flush();
  }
  void line(std::string_view text) {
    write(text);
    write(kCommandLineEnd);
  }
  void line(std::string_view text, std::string_view name) {
    write(text);
    write(name);
    write(kCommandLineEnd);
  }
  void flush() {
    if (copy_ != nullptr && *copy_) (*copy_)->append(pending_);
    if (fd_ >= 0 && !pending_.empty()) {
      if (!checked_) {
        write_all(fd_, pending_);
      } else if (!system_write(fd_, pending_) && error_ == 0) {
        error_ = errno;
      }
    }
    pending_.clear();
  }
  // Writes what waits; 0, or the errno of the first write that failed.
  int finish() {
    flush();
    return error_;
  }

 private:
  int fd_;
  bool checked_;
  int error_ = 0;
  std::string pending_;
  std::optional<std::string>* copy_;
};

// The first failure of several: `later` counts only while all went well.
void keep_first_failure(CommandOutcome& outcome, CommandOutcome later) {
  if (outcome == CommandOutcome::kDone) outcome = later;
}

// ---- dir

// Whether a name can stand as one line of a bare listing that is later read back and copied: a
// control byte (a line end, the end-of-data mark) would cut or end the listing, and a "\"
// would separate directories in the copy command.
bool listable(std::string_view name) {
  for (const unsigned char c : name) {
    if (c < 32 || c == '\\') return false;
  }
  return true;
}

// A directory that is missing or cannot be read lists nothing, and ends dir as not found or not
// readable; a pattern that matches nothing is no failure.
CommandOutcome run_dir(const std::vector<std::string>& args, OutputSink& out) {
  std::vector<std::string_view> patterns;
  for (const std::string& arg : args) {
    if (!equal_ignoring_case(arg, "/b")) patterns.emplace_back(arg);
  }
  if (patterns.empty()) patterns.emplace_back("*.*");
  CommandOutcome outcome = CommandOutcome::kDone;
  for (const std::string_view pattern : patterns) {
    if (break_requested()) return CommandOutcome::kInterrupted;
    const DosMatches matches = dos_find_files(pattern);
    if (matches.error != 0) {
      keep_first_failure(outcome,
                         read_failure(matches.error, matches.directory.empty()
                                                         ? pattern
                                                         : std::string_view(matches.directory)));
    }
    for (const std::string& name : matches.names) {
      if (listable(name)) out.line(name);
    }
  }
  // The search stops early on a break: the listing is not whole.
  return break_requested() ? CommandOutcome::kInterrupted : outcome;
}

// ---- copy

// The two files of a copy: descriptors, and the paths that name them in a failure.
struct CopyEnds {
  int in_fd;
  std::string_view in_path;
  int out_fd;
  std::string_view out_path;
};

CommandOutcome copy_by_blocks(const CopyEnds& ends) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyCommandBlockSize);
  for (;;) {
    if (break_requested()) return CommandOutcome::kInterrupted;
    const std::int64_t got = system_read(ends.in_fd, buffer.get(), kCopyCommandBlockSize);
    if (got < 0) return read_failure(errno, ends.in_path);
    if (got == 0) return CommandOutcome::kDone;
    if (!system_write(ends.out_fd,
                      std::string_view(buffer.get(), static_cast<std::size_t>(got)))) {
      return write_failure(errno, ends.out_path);
    }
  }
}

// Copies the rest of the input to the current offset of the output: inside the kernel while it
// can, by blocks where it cannot (other file systems, special files), the offsets carried along.
CommandOutcome copy_bytes(const CopyEnds& ends) {
  for (;;) {
    if (break_requested()) return CommandOutcome::kInterrupted;
    const std::int64_t moved = system_copy(ends.in_fd, ends.out_fd, kKernelCopyChunk);
    if (moved == 0) return CommandOutcome::kDone;
    if (moved < 0) return copy_by_blocks(ends);
  }
}

void report_not_copied(OutputSink& out, std::string_view text, std::string_view name) {
  out.line(text, name);
  out.line(kNoneCopied);
}

// What copy writes when the bytes have been moved, or when moving them failed part way.
void report_copy(const CommandOutcome& outcome, std::string_view source, std::string_view target,
                 OutputSink& out) {
  switch (outcome.kind) {
    case CommandOutcome::kDone:
      out.line(kOneCopied);
      break;
    case CommandOutcome::kNoSuchFile:
    case CommandOutcome::kCannotRead:
      report_not_copied(out, "Datei nicht gefunden - ", source);
      break;
    case CommandOutcome::kDiskFull:
    case CommandOutcome::kIoError:
      report_not_copied(out, "Datei kann nicht geschrieben werden - ", target);
      break;
    default:
      break;
  }
}

void remove_path(const std::optional<std::string>& path) {
  if (path) system_remove_file(*path);
}

// The source of a copy opened for reading; invalid, with errno set, when it cannot be.
FileDescriptor open_source(const std::optional<std::string>& path) {
  if (!path) errno = ENOENT;  // another drive: nothing is found there
  return FileDescriptor(path ? system_open(*path, FileAccess::kReadOnly) : -1);
}

// Refuses a copy whose target is its source, which would destroy it.
bool refuse_copy_onto_source(const std::optional<std::string>& target_path, int source_fd,
                             OutputSink& out) {
  if (!target_path || !system_same_file(*target_path, source_fd)) return false;
  out.line("Datei kann nicht auf sich selbst kopiert werden");
  out.line(kNoneCopied);
  return true;
}

CommandOutcome copy_over(std::string_view source, std::string_view target,
                         std::string_view work_directory, OutputSink& out) {
  const std::optional<std::string> source_path = dos_path_to_posix(source);
  const std::optional<std::string> target_path = dos_path_in(work_directory, target);
  FileDescriptor input = open_source(source_path);
  if (!input.valid()) {
    const CommandOutcome outcome = read_failure(errno, source_path.value_or(std::string(source)));
    report_not_copied(out, "Datei nicht gefunden - ", source);
    // No earlier file may stand in for the one that could not be copied.
    remove_path(target_path);
    return outcome;
  }
  if (refuse_copy_onto_source(target_path, input.get(), out)) return CommandOutcome::kRefused;
  FileDescriptor output(target_path ? system_open_new(*target_path) : -1);
  if (!output.valid()) {
    const CommandOutcome outcome =
        target_path ? write_failure(errno, *target_path) : CommandOutcome::kIoError;
    report_not_copied(out, "Datei kann nicht erstellt werden - ", target);
    remove_path(target_path);
    return outcome;
  }
  CommandOutcome outcome = copy_bytes({input.get(), *source_path, output.get(), *target_path});
  if (outcome == CommandOutcome::kDone && !output.close()) {
    outcome = write_failure(errno, *target_path);
  }
  report_copy(outcome, source, target, out);
  if (outcome == CommandOutcome::kDone) return outcome;
  output.close();
  remove_path(target_path);
  return outcome;
}

// Appends `addition` to `target`, creating it when missing. Cut short, the target is put back to
// its earlier length, so it never holds part of the addition.
CommandOutcome copy_append(std::string_view target, std::string_view addition, OutputSink& out) {
  const std::optional<std::string> target_path = dos_path_to_posix(target);
  const std::optional<std::string> addition_path = dos_path_to_posix(addition);
  FileDescriptor input = open_source(addition_path);
  if (!input.valid()) {
    const CommandOutcome outcome =
        read_failure(errno, addition_path.value_or(std::string(addition)));
    report_not_copied(out, "Datei nicht gefunden - ", addition);
    return outcome;
  }
  if (refuse_copy_onto_source(target_path, input.get(), out)) return CommandOutcome::kRefused;
  // By blocks: the kernel copy refuses a target opened for appending.
  const AppendOutcome appended =
      target_path ? append_or_restore(*target_path,
                                      [&](int fd) {
                                        return copy_by_blocks(
                                            {input.get(), *addition_path, fd, *target_path});
                                      })
                  : AppendOutcome{CommandOutcome::kIoError, false};
  if (!appended.opened) {
    report_not_copied(out, "Datei kann nicht erstellt werden - ", target);
    return appended.outcome;
  }
  report_copy(appended.outcome, addition, target, out);
  return appended.outcome;
}

CommandOutcome syntax_error(OutputSink& out) {
  out.line("Syntaxfehler");
  return CommandOutcome::kRefused;
}

CommandOutcome run_copy(const std::vector<std::string>& args, std::string_view work_directory,
                        OutputSink& out) {
  std::vector<std::string_view> words;
  for (const std::string& arg : args) {
    if (!equal_ignoring_case(arg, "/y")) words.emplace_back(arg);
  }
  if ((words.size() == 3 || words.size() == 4) && words[1] == "+") {
    if (words.size() == 4 && words[3] != words[0]) return syntax_error(out);
    return copy_append(words[0], words[2], out);
  }
  if (words.size() == 2) return copy_over(words[0], words[1], work_directory, out);
  return syntax_error(out);
}

// ---- del

// Deletes the file `path`; false when the system refuses.
bool delete_path(const std::string& path) { return system_remove(path) || errno == ENOENT; }

CommandOutcome not_found(OutputSink& out) {
  out.line(kFileNotFound);
  return CommandOutcome::kNoSuchFile;
}

// The file `path` could not be removed: the system refused with `error`.
CommandOutcome access_denied(OutputSink& out, int error, std::string_view path) {
  out.line(kAccessDenied);
  return {CommandOutcome::kIoError, error, std::string(path)};
}

CommandOutcome delete_one(std::string_view name, std::string_view work_directory, OutputSink& out) {
  const std::optional<std::string> path = dos_path_in(work_directory, name);
  if (!path) return not_found(out);
  if (system_is_non_directory(*path)) {
    return delete_path(*path) ? CommandOutcome::kDone : access_denied(out, errno, *path);
  }
  if (!has_wildcards(name)) return not_found(out);
  // The system path is also a pattern that the search reads as meant.
  const DosMatches matches = dos_find_files(*path);
  if (break_requested()) return CommandOutcome::kInterrupted;
  if (matches.names.empty()) return not_found(out);
  // The first file refused names the failure; the others are still deleted.
  int refused_error = 0;
  std::string refused_path;
  for (const std::string& match : matches.names) {
    if (break_requested()) return CommandOutcome::kInterrupted;
    std::string match_path = matches.directory + match;
    if (!delete_path(match_path) && refused_error == 0) {
      refused_error = errno;
      refused_path = std::move(match_path);
    }
  }
  return refused_error != 0 ? access_denied(out, refused_error, refused_path)
                            : CommandOutcome::kDone;
}

CommandOutcome run_del(const std::vector<std::string>& args, std::string_view work_directory,
                       OutputSink& out) {
  if (args.empty()) return syntax_error(out);
  CommandOutcome outcome = CommandOutcome::kDone;
  for (const std::string& name : args) {
    if (break_requested()) return CommandOutcome::kInterrupted;
    keep_first_failure(outcome, delete_one(name, work_directory, out));
  }
  return outcome;
}

// ---- call

CommandOutcome run_call(const std::vector<std::string>& args, std::string_view work_directory,
                        OutputSink& out) {
  if (args.empty()) return CommandOutcome::kRefused;
  const std::string_view program = args.front();
  const std::vector<std::string> program_args(args.begin() + 1, args.end());
  std::string console;
  CommandOutcome outcome = CommandOutcome::kRefused;
  if (equal_ignoring_case(program, "gzip.exe") || equal_ignoring_case(program, "gzip")) {
    outcome = run_gzip_tool(program_args, console, work_directory);
  } else if (equal_ignoring_case(program, "unix2dos.exe") ||
             equal_ignoring_case(program, "unix2dos")) {
    outcome = run_unix2dos_tool(program_args, console, work_directory);
  } else {
    console.append("Befehl oder Dateiname nicht gefunden").append(kCommandLineEnd);
  }
  out.write(console);
  return outcome;
}

// Opens the destination of the command's console output, a named file's system path in `path`.
// Invalid descriptor for nowhere; empty, with errno set, when a named file cannot be created.
std::optional<FileDescriptor> open_destination(const Command& command,
                                               std::string_view work_directory,
                                               std::string& path) {
  switch (command.output) {
    case CommandOutput::kConsole:
      return FileDescriptor();
    case CommandOutput::kDiscard:
      return FileDescriptor();
    case CommandOutput::kFile:
      break;
  }
  if (equal_ignoring_case(command.output_file, kNul)) return FileDescriptor();
  const std::optional<std::string> system_path = dos_path_in(work_directory, command.output_file);
  if (!system_path) {
    path = command.output_file;
    errno = ENOENT;  // another drive: no file can be made there
    return std::nullopt;
  }
  path = *system_path;
  // The output is read only after the command, so an empty file left by the one before serves.
  FileDescriptor file(system_open_emptied(path));
  if (!file.valid()) return std::nullopt;
  return file;
}

CommandOutcome run_verb(const Command& command, std::string_view directory, OutputSink& out) {
  const std::string_view verb = command.verb;
  if (equal_ignoring_case(verb, "dir")) return run_dir(command.args, out);
  if (equal_ignoring_case(verb, "copy")) return run_copy(command.args, directory, out);
  if (equal_ignoring_case(verb, "del")) return run_del(command.args, directory, out);
  if (equal_ignoring_case(verb, "call")) return run_call(command.args, directory, out);
  out.line("Befehl oder Dateiname nicht gefunden");
  return CommandOutcome::kRefused;
}

}  // namespace

CommandOutcome interpret_command(const Command& command, std::string_view work_directory,
                                 std::optional<std::string>* written) {
  if (written != nullptr) written->reset();
  std::string destination_path;
  std::optional<FileDescriptor> destination =
      open_destination(command, work_directory, destination_path);
  if (!destination) return write_failure(errno, destination_path);
  const bool to_console = command.output == CommandOutput::kConsole;
  const bool to_file = !to_console && destination->valid();
  OutputSink out(to_console ? kStandardOutput : destination->get(), !to_console,
                 to_file ? written : nullptr);
  CommandOutcome outcome = run_verb(command, work_directory, out);
  int error = out.finish();
  if (!destination->close() && error == 0) error = errno;
  if (error != 0) {
    keep_first_failure(outcome, write_failure(error, destination_path));
    if (written != nullptr) written->reset();
  }
  return outcome;
}

}  // namespace ketra
