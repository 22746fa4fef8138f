// The built-in gzip.exe: its options, names and messages around gzip_inflate.
#include "tools/gzip_tool.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/dos_path_posix.h"
#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"
#include "tools/converted_ahead.h"
#include "tools/tool_report.h"

namespace ketra {
namespace {

// Decompresses the named files one after another and reduces the whole call to console text and
// one CommandOutcome. run_gzip_tool has the arguments split into a switch and names, then hands
// each name to decompress_one, which runs gzip_inflate between two descriptors and afterwards
// removes either the input or the unfinished output. The inflate result is read twice:
// report_inflate words it for people, outcome_of turns it into a value for the caller. A
// ConversionAhead may watch the blocks go by, and what it made is kept only once the output has
// closed without error.
struct GzipOptions {
  bool decompress = false;
  // Views into the argument strings, so the vector given to parse_gzip_options must outlive this
  // struct.
  std::vector<std::string_view> names;
};

// Reads the options that come before the names; false, with a message, for an unknown one.
bool parse_gzip_options(const std::vector<std::string>& args, GzipOptions& options,
                        std::string& console) {
  bool options_end = false;
  for (const std::string& arg : args) {
    // A lone "-" or an empty argument is too short to be an option and counts as a name. Options
    // may also follow names: "day.gz -d" works like "-d day.gz".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      options.names.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Letters can be bundled: "-dnf" sets decompress, while n and f are accepted without effect. A
    // long option such as "--decompress" is refused at its second dash.
    for (const char letter : std::string_view(arg).substr(1)) {
      if (letter == 'd') {
        options.decompress = true;
      } else if (std::string_view("nNfq").find(letter) == std::string_view::npos) {
        console.append("gzip: invalid option -- '").append(1, letter).append("'\r\n");
        return false;
      }
    }
  }
  return true;
}

bool ends_with_gz(std::string_view name) {
  return name.size() >= 3 && equal_ignoring_case(name.substr(name.size() - 3), ".gz");
}

void report(std::string& console, std::string_view name, std::string_view text) {
  tool_report(console, "gzip", name, text);
}

// How a decompression that ran ended, as the caller of gzip.exe reads it; a failure to read names
// the input `in_path`, one to write the output `out_path`.
CommandOutcome outcome_of(InflateOutcome outcome, int error, std::string_view in_path,
                          std::string_view out_path) {
  // Data after a complete member still counts as done, because the output is whole; only the
  // console mentions it.
  switch (outcome) {
    case InflateOutcome::kComplete:
    case InflateOutcome::kTrailingGarbage:
      return CommandOutcome::kDone;
    case InflateOutcome::kNotGzip:
    case InflateOutcome::kCorrupt:
      return CommandOutcome::kDamaged;
    case InflateOutcome::kTruncated:
      return CommandOutcome::kTruncated;
    case InflateOutcome::kReadFailed:
      return read_failure(error, in_path);
    case InflateOutcome::kWriteFailed:
      return write_failure(error, out_path);
    case InflateOutcome::kInterrupted:
      return CommandOutcome::kInterrupted;
  }
  return CommandOutcome::kIoError;
}

void report_inflate(InflateOutcome outcome, int error, std::string_view in_name,
                    std::string_view out_name, std::string& console) {
  switch (outcome) {
    case InflateOutcome::kComplete:
      break;
    case InflateOutcome::kTrailingGarbage:
      report(console, in_name, "decompression OK, trailing garbage ignored");
      break;
    case InflateOutcome::kNotGzip:
      report(console, in_name, "not in gzip format");
      break;
    case InflateOutcome::kTruncated:
      report(console, in_name, "unexpected end of file");
      break;
    case InflateOutcome::kCorrupt:
      report(console, in_name, "invalid compressed data--format violated");
      break;
    case InflateOutcome::kReadFailed:
      report(console, in_name, system_error_text(error));
      break;
    case InflateOutcome::kWriteFailed:
      report(console, out_name, system_error_text(error));
      break;
    case InflateOutcome::kInterrupted:
      break;
  }
}

// Either form of a name gives the same pair: "day.log" and "day.log.gz" both read day.log.gz and
// write day.log. The ending is matched in any letter case and cut off by length, so "DAY.GZ" gives
// "DAY".
CommandOutcome decompress_one(std::string_view name, std::string_view work_directory,
                              std::string& console) {
  const bool named_input = ends_with_gz(name);
  const std::string in_name = named_input ? std::string(name) : std::string(name) + ".gz";
  const std::string out_name =
      named_input ? std::string(name.substr(0, name.size() - 3)) : std::string(name);
  const std::optional<std::string> in_path = dos_path_in(work_directory, in_name);
  const std::optional<std::string> out_path = dos_path_in(work_directory, out_name);
  // Whatever stood under the output name before must never pass for this input's contents.
  if (out_path) system_remove_file(*out_path);
  FileDescriptor input(in_path ? system_open(*in_path, FileAccess::kReadOnly) : -1);
  if (!input.valid()) {
    // Saved before report and the string building can change errno. A name that yields no path
    // made no system call, so ENOENT stands for it.
    const int error = in_path ? errno : ENOENT;
    report(console, in_name, system_error_text(error));
    return read_failure(error, in_path.value_or(in_name));
  }
  FileDescriptor output(out_path ? system_open_new(*out_path) : -1);
  if (!output.valid()) {
    const int error = out_path ? errno : ENOENT;
    report(console, out_name, system_error_text(error));
    return write_failure(error, out_path.value_or(out_name));
  }
  int error = 0;
  ConversionAhead ahead(*out_path);
  InflateOutcome outcome = gzip_inflate(input.get(), output.get(), kGzipBlockSize, error,
                                        ahead.active() ? &ahead : nullptr);
  const bool complete =
      outcome == InflateOutcome::kComplete || outcome == InflateOutcome::kTrailingGarbage;
  // A failed close can be the first sign that bytes were not stored. Turning it into kWriteFailed
  // here, before the outcome is tested again below, keeps the input from being removed.
  if (complete && !output.close()) {
    error = errno;
    outcome = InflateOutcome::kWriteFailed;
  }
  // What unix2dos.exe would make of the output, made while it was written.
  if (outcome == InflateOutcome::kComplete || outcome == InflateOutcome::kTrailingGarbage) {
    // Must follow the close: keep records the identity of the output as it stands now, and
    // unix2dos.exe uses the converted bytes only while that identity still matches.
    ahead.keep();
  }
  report_inflate(outcome, error, in_name, out_name, console);
  if (outcome == InflateOutcome::kComplete || outcome == InflateOutcome::kTrailingGarbage) {
    input.close();
    // The input goes last, when its contents are known to be in the closed output.
    system_remove_file(*in_path);
  } else {
    output.close();
    system_remove_file(*out_path);
  }
  return outcome_of(outcome, error, *in_path, *out_path);
}

}  // namespace

CommandOutcome run_gzip_tool(const std::vector<std::string>& args, std::string& console,
                             std::string_view work_directory) {
  GzipOptions options;
  if (!parse_gzip_options(args, options, console)) return CommandOutcome::kRefused;
  if (!options.decompress) {
    console.append("gzip: only decompression (-d) is available\r\n");
    return CommandOutcome::kRefused;
  }
  if (options.names.empty()) {
    console.append("gzip: no file name given\r\n");
    return CommandOutcome::kRefused;
  }
  // A break makes each decompression stop at once, with its output removed.
  CommandOutcome first = CommandOutcome::kDone;
  // A failure does not end the loop, so later names are still tried. Results of done, truncated
  // and damaged, in that order, return truncated.
  for (const std::string_view name : options.names) {
    const CommandOutcome outcome = decompress_one(name, work_directory, console);
    if (first == CommandOutcome::kDone) first = outcome;
  }
  return first;
}

}  // namespace ketra
