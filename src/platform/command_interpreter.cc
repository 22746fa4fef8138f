// The built-in command interpreter.
#include "platform/command_interpreter.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/dos_path_posix.h"
#include "platform/gzip_tool.h"
#include "platform/name_pattern.h"
#include "platform/requests.h"
#include "platform/system_file_posix.h"
#include "platform/terminal_posix.h"
#include "platform/unix2dos_tool.h"

namespace ketra {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kFileNotFound = "Datei nicht gefunden";
constexpr std::string_view kAccessDenied = "Zugriff verweigert";
constexpr std::string_view kOneCopied = "        1 Datei(en) kopiert.";
constexpr std::string_view kNoneCopied = "        0 Datei(en) kopiert.";
constexpr std::size_t kCopyBlockSize = std::size_t{1} << 20;
constexpr std::size_t kKernelCopyChunk = std::size_t{8} << 20;
constexpr std::size_t kSinkFlushSize = std::size_t{64} << 10;

// Where the console output of a command goes: a descriptor, or nowhere. Written in large pieces.
class OutputSink {
 public:
  explicit OutputSink(int fd) : fd_(fd) {}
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
    write(kLineEnd);
  }
  void line(std::string_view text, std::string_view name) {
    write(text);
    write(name);
    write(kLineEnd);
  }
  void flush() {
    if (fd_ >= 0 && !pending_.empty()) write_all(fd_, pending_);
    pending_.clear();
  }

 private:
  int fd_;
  std::string pending_;
};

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

void run_dir(const std::vector<std::string>& args, OutputSink& out) {
  std::vector<std::string_view> patterns;
  for (const std::string& arg : args) {
    if (!equal_ignoring_case(arg, "/b")) patterns.emplace_back(arg);
  }
  if (patterns.empty()) patterns.emplace_back("*.*");
  for (const std::string_view pattern : patterns) {
    if (break_requested()) return;
    for (const std::string& name : dos_find_files(pattern).names) {
      if (listable(name)) out.line(name);
    }
  }
}

// ---- copy

enum class CopyOutcome { kComplete, kReadFailed, kWriteFailed, kInterrupted };

CopyOutcome copy_by_blocks(int in_fd, int out_fd) {
  const auto buffer = std::make_unique<char[]>(kCopyBlockSize);
  for (;;) {
    if (break_requested()) return CopyOutcome::kInterrupted;
    const std::int64_t got = system_read(in_fd, buffer.get(), kCopyBlockSize);
    if (got < 0) return CopyOutcome::kReadFailed;
    if (got == 0) return CopyOutcome::kComplete;
    if (!system_write(out_fd, std::string_view(buffer.get(), static_cast<std::size_t>(got)))) {
      return CopyOutcome::kWriteFailed;
    }
  }
}

// Copies the rest of `in_fd` to the current offset of `out_fd`: inside the kernel while it can,
// by blocks where it cannot (other file systems, special files), the offsets carried along.
CopyOutcome copy_bytes(int in_fd, int out_fd) {
  for (;;) {
    if (break_requested()) return CopyOutcome::kInterrupted;
    const std::int64_t moved = system_copy(in_fd, out_fd, kKernelCopyChunk);
    if (moved == 0) return CopyOutcome::kComplete;
    if (moved < 0) return copy_by_blocks(in_fd, out_fd);
  }
}

void report_not_copied(OutputSink& out, std::string_view text, std::string_view name) {
  out.line(text, name);
  out.line(kNoneCopied);
}

// What copy writes when the bytes have been moved, or when moving them failed part way.
void report_copy(CopyOutcome outcome, std::string_view source, std::string_view target,
                 OutputSink& out) {
  switch (outcome) {
    case CopyOutcome::kComplete:
      out.line(kOneCopied);
      break;
    case CopyOutcome::kReadFailed:
      report_not_copied(out, "Datei nicht gefunden - ", source);
      break;
    case CopyOutcome::kWriteFailed:
      report_not_copied(out, "Datei kann nicht geschrieben werden - ", target);
      break;
    case CopyOutcome::kInterrupted:
      break;
  }
}

void remove_path(const std::optional<std::string>& path) {
  if (path) system_remove_file(*path);
}

FileDescriptor open_source(const std::optional<std::string>& path) {
  return FileDescriptor(path ? system_open(*path, FileAccess::kReadOnly) : -1);
}

void copy_over(std::string_view source, std::string_view target, OutputSink& out) {
  const std::optional<std::string> source_path = dos_path_to_posix(source);
  const std::optional<std::string> target_path = dos_path_to_posix(target);
  FileDescriptor input = open_source(source_path);
  if (!input.valid()) {
    report_not_copied(out, "Datei nicht gefunden - ", source);
    // No earlier file may stand in for the one that could not be copied.
    remove_path(target_path);
    return;
  }
  if (target_path && system_same_file(*target_path, input.get())) {
    out.line("Datei kann nicht auf sich selbst kopiert werden");
    out.line(kNoneCopied);
    return;
  }
  FileDescriptor output(target_path ? system_open_new(*target_path) : -1);
  if (!output.valid()) {
    report_not_copied(out, "Datei kann nicht erstellt werden - ", target);
    remove_path(target_path);
    return;
  }
  CopyOutcome outcome = copy_bytes(input.get(), output.get());
  if (outcome == CopyOutcome::kComplete && !output.close()) outcome = CopyOutcome::kWriteFailed;
  report_copy(outcome, source, target, out);
  if (outcome == CopyOutcome::kComplete) return;
  output.close();
  remove_path(target_path);
}

// Appends `addition` to `target`, creating it when missing. Cut short, the target is put back to
// its earlier length, so it never holds part of the addition.
void copy_append(std::string_view target, std::string_view addition, OutputSink& out) {
  const std::optional<std::string> target_path = dos_path_to_posix(target);
  const std::optional<std::string> addition_path = dos_path_to_posix(addition);
  FileDescriptor input = open_source(addition_path);
  if (!input.valid()) {
    report_not_copied(out, "Datei nicht gefunden - ", addition);
    return;
  }
  if (target_path && system_same_file(*target_path, input.get())) {
    out.line("Datei kann nicht auf sich selbst kopiert werden");
    out.line(kNoneCopied);
    return;
  }
  // Not O_APPEND: the kernel copy refuses such a target; the offset is set to the end instead.
  FileDescriptor output(target_path ? system_open_or_create(*target_path) : -1);
  const std::int64_t earlier_size = output.valid() ? system_seek_end(output.get()) : -1;
  if (earlier_size < 0) {
    report_not_copied(out, "Datei kann nicht erstellt werden - ", target);
    return;
  }
  CopyOutcome outcome = copy_bytes(input.get(), output.get());
  if (outcome != CopyOutcome::kComplete) {
    [[maybe_unused]] const bool cut = system_truncate(output.get(), earlier_size);
  }
  if (outcome == CopyOutcome::kComplete && !output.close()) outcome = CopyOutcome::kWriteFailed;
  report_copy(outcome, addition, target, out);
}

void run_copy(const std::vector<std::string>& args, OutputSink& out) {
  std::vector<std::string_view> words;
  for (const std::string& arg : args) {
    if (!equal_ignoring_case(arg, "/y")) words.emplace_back(arg);
  }
  if ((words.size() == 3 || words.size() == 4) && words[1] == "+") {
    if (words.size() == 4 && words[3] != words[0]) {
      out.line("Syntaxfehler");
      return;
    }
    copy_append(words[0], words[2], out);
  } else if (words.size() == 2) {
    copy_over(words[0], words[1], out);
  } else {
    out.line("Syntaxfehler");
  }
}

// ---- del

// Deletes the file `path`; false when the system refuses.
bool delete_path(const std::string& path) { return system_remove(path) || errno == ENOENT; }

void delete_one(std::string_view name, OutputSink& out) {
  const std::optional<std::string> path = dos_path_to_posix(name);
  if (!path) {
    out.line(kFileNotFound);
    return;
  }
  if (system_is_non_directory(*path)) {
    if (!delete_path(*path)) out.line(kAccessDenied);
    return;
  }
  if (!has_wildcards(name)) {
    out.line(kFileNotFound);
    return;
  }
  const DosMatches matches = dos_find_files(name);
  if (matches.names.empty()) {
    if (!break_requested()) out.line(kFileNotFound);
    return;
  }
  bool refused = false;
  for (const std::string& match : matches.names) {
    if (break_requested()) return;
    if (!delete_path(matches.directory + match)) refused = true;
  }
  if (refused) out.line(kAccessDenied);
}

void run_del(const std::vector<std::string>& args, OutputSink& out) {
  if (args.empty()) {
    out.line("Syntaxfehler");
    return;
  }
  for (const std::string& name : args) {
    if (break_requested()) return;
    delete_one(name, out);
  }
}

// ---- call

void run_call(const std::vector<std::string>& args, OutputSink& out) {
  if (args.empty()) return;
  const std::string_view program = args.front();
  const std::vector<std::string> program_args(args.begin() + 1, args.end());
  std::string console;
  if (equal_ignoring_case(program, "gzip.exe") || equal_ignoring_case(program, "gzip")) {
    run_gzip_tool(program_args, console);
  } else if (equal_ignoring_case(program, "unix2dos.exe") ||
             equal_ignoring_case(program, "unix2dos")) {
    run_unix2dos_tool(program_args, console);
  } else {
    console.append("Befehl oder Dateiname nicht gefunden").append(kLineEnd);
  }
  out.write(console);
}

// Opens the destination of the command's console output. Invalid descriptor for nowhere; empty
// when a named file cannot be created.
std::optional<FileDescriptor> open_destination(const Command& command) {
  switch (command.output) {
    case CommandOutput::kConsole:
      return FileDescriptor();
    case CommandOutput::kDiscard:
      return FileDescriptor();
    case CommandOutput::kFile:
      break;
  }
  if (equal_ignoring_case(command.output_file, "nul")) return FileDescriptor();
  const std::optional<std::string> path = dos_path_to_posix(command.output_file);
  if (!path) return std::nullopt;
  FileDescriptor file(system_open_new(*path));
  if (!file.valid()) return std::nullopt;
  return file;
}

}  // namespace

void interpret_command(const Command& command) {
  std::optional<FileDescriptor> destination = open_destination(command);
  if (!destination) return;
  const int fd = command.output == CommandOutput::kConsole ? kStandardOutput : destination->get();
  OutputSink out(fd);
  const std::string_view verb = command.verb;
  if (equal_ignoring_case(verb, "dir")) {
    run_dir(command.args, out);
  } else if (equal_ignoring_case(verb, "copy")) {
    run_copy(command.args, out);
  } else if (equal_ignoring_case(verb, "del")) {
    run_del(command.args, out);
  } else if (equal_ignoring_case(verb, "call")) {
    run_call(command.args, out);
  } else {
    out.line("Befehl oder Dateiname nicht gefunden");
  }
}

}  // namespace ketra
