// The built-in unix2dos.exe.
#include "tools/unix2dos_tool.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/background_writer_posix.h"
#include "platform/dos_path_posix.h"
#include "platform/requests.h"
#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"
#include "tools/converted_ahead.h"
#include "tools/tool_report.h"

namespace ketra {

// Turns each LF without a CR before it into CR LF, and writes a converted log as unix2dos.out in
// the work directory. The converter works block by block and carries one flag between calls,
// whether the last byte was a CR, so a single converter must see a file's blocks in order.
// convert_line_ends drives it in a loop of read, convert and submit. convert_file runs that loop
// only when no file converted ahead can be given the output's name, and run_unix2dos_tool settles
// what may remain under that name after a failure.
std::size_t LineEndConverter::convert(std::string_view in, char* out) {
  char* const out_start = out;
  const char* const begin = in.data();
  const char* const end = begin + in.size();
  const char* next = begin;
  while (next < end) {
    const void* const found = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
    const char* const line_end = found == nullptr ? end : static_cast<const char*>(found);
    const std::size_t run = static_cast<std::size_t>(line_end - next);
    std::memcpy(out, next, run);
    out += run;
    if (line_end == end) break;
    // An LF that opens the block has no byte before it here, so the flag from the previous block
    // decides. With "a\r" and then "\nb", the LF is written alone and the pair stays CR LF instead
    // of becoming CR CR LF.
    const bool after_cr = line_end > begin ? line_end[-1] == '\r' : after_cr_;
    if (!after_cr) *out++ = '\r';
    *out++ = '\n';
    next = line_end + 1;
  }
  // An empty block leaves the flag as it was, since the last byte seen is still the same one.
  if (!in.empty()) after_cr_ = in.back() == '\r';
  return static_cast<std::size_t>(out - out_start);
}

ConvertOutcome convert_line_ends(int in_fd, int out_fd, std::size_t block_size, int& error) {
  const auto in_buffer = std::make_unique_for_overwrite<char[]>(block_size);
  // Twice the input block is the worst case: a block of nothing but LFs doubles in size.
  BackgroundWriter writer(out_fd, 2 * block_size);
  LineEndConverter converter;
  for (;;) {
    // Looked at before each read, so a break takes effect within one block; the partial output is
    // left for the caller to remove.
    if (break_requested()) return ConvertOutcome::kInterrupted;
    const std::int64_t got = system_read(in_fd, in_buffer.get(), block_size);
    if (got < 0) {
      error = errno;
      return ConvertOutcome::kReadFailed;
    }
    if (got == 0) {
      // The end of input is not yet success: finish has to confirm the writes handed over earlier.
      // An empty input arrives here at once and gives an empty output.
      return writer.finish(error) ? ConvertOutcome::kComplete : ConvertOutcome::kWriteFailed;
    }
    const std::size_t size = converter.convert(
        std::string_view(in_buffer.get(), static_cast<std::size_t>(got)), writer.block());
    if (!writer.submit(size, error)) return ConvertOutcome::kWriteFailed;
  }
}

namespace {

void report(std::string& console, std::string_view name, std::string_view text) {
  tool_report(console, "unix2dos", name, text);
}

void report_converted(std::string& console, std::string_view name) {
  console.append("unix2dos: ")
      .append(name)
      .append(" -> ")
      .append(kUnix2dosOutput)
      .append(kCommandLineEnd);
}

// Names `out_path` the file converted ahead from `in_path` (open on `in_fd`) as it stands, when
// one was: whatever stood under that name before is removed first. False when there is none or
// it cannot be named: the conversion then reads the input, as without one.
bool take_conversion_made_ahead(const std::string& in_path, int in_fd,
                                const std::string& out_path) {
  // This uses up the kept entry, so if naming the file fails there is no second try and the caller
  // converts from the input.
  const int made = take_converted_ahead(in_path, in_fd);
  if (made < 0) return false;
  FileDescriptor converted(made);
  system_remove_file(out_path);
  return system_name_unnamed(converted.get(), out_path);
}

// Converts `name` into unix2dos.out; when it cannot finish it says so on the console.
CommandOutcome convert_file(std::string_view name, const std::string& out_path,
                            std::string_view work_directory, std::string& console) {
  const std::optional<std::string> in_path = dos_path_in(work_directory, name);
  FileDescriptor input(in_path ? system_open(*in_path, FileAccess::kReadOnly) : -1);
  if (!input.valid()) {
    const int error = in_path ? errno : ENOENT;
    report(console, name, system_error_text(error));
    return read_failure(error, in_path.value_or(std::string(name)));
  }
  // Has to come before anything touches out_path: both ways of making the output replace what
  // stands there, which would destroy the input.
  if (system_same_file(out_path, input.get())) {
    report(console, name, "input and output are the same file");
    return CommandOutcome::kRefused;
  }
  // Needs the input already open, because the kept file is accepted only if the open file's
  // identity matches the recorded one.
  if (take_conversion_made_ahead(*in_path, input.get(), out_path)) {
    report_converted(console, name);
    return CommandOutcome::kDone;
  }
  FileDescriptor output(system_open_new(out_path));
  if (!output.valid()) {
    const int error = errno;
    report(console, kUnix2dosOutput, system_error_text(error));
    return write_failure(error, out_path);
  }
  int error = 0;
  ConvertOutcome outcome = convert_line_ends(input.get(), output.get(), kUnix2dosBlockSize, error);
  // As long as the close has not succeeded, the output is not reported as converted.
  if (outcome == ConvertOutcome::kComplete && !output.close()) {
    error = errno;
    outcome = ConvertOutcome::kWriteFailed;
  }
  switch (outcome) {
    case ConvertOutcome::kComplete:
      report_converted(console, name);
      return CommandOutcome::kDone;
    case ConvertOutcome::kReadFailed:
      report(console, name, system_error_text(error));
      return read_failure(error, *in_path);
    case ConvertOutcome::kWriteFailed:
      report(console, kUnix2dosOutput, system_error_text(error));
      return write_failure(error, out_path);
    case ConvertOutcome::kInterrupted:
      return CommandOutcome::kInterrupted;
  }
  return CommandOutcome::kIoError;
}

}  // namespace

CommandOutcome run_unix2dos_tool(const std::vector<std::string>& args, std::string& console,
                                 std::string_view work_directory) {
  // Plain joining, hence the rule that work_directory is empty or ends in "/": "work/" gives
  // "work/unix2dos.out".
  const std::string out_path = std::string(work_directory).append(kUnix2dosOutput);
  // The starting value stands when a break was requested before the conversion began.
  CommandOutcome outcome = CommandOutcome::kInterrupted;
  if (args.size() != 1) {
    console.append("unix2dos: usage: unix2dos NAME\r\n");
    outcome = CommandOutcome::kRefused;
  } else if (!break_requested()) {
    outcome = convert_file(args[0], out_path, work_directory, console);
  }
  // An older converted log must never be read in place of this one; but a file given as the
  // input is left alone, even under the output's name.
  const bool own_output_given = outcome == CommandOutcome::kRefused && args.size() == 1;
  // With exactly one argument, kRefused can come only from the same-file check in convert_file, so
  // the two conditions together single out that case. A wrong number of arguments is refused too,
  // but there the old output is removed.
  if (outcome != CommandOutcome::kDone && !own_output_given) {
    system_remove_file(out_path);
  }
  return outcome;
}

}  // namespace ketra
