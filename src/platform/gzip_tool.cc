// The built-in gzip.exe.
#include "platform/gzip_tool.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/background_writer_posix.h"
#include "platform/dos_path_posix.h"
#include "platform/requests.h"
#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"

namespace ketra {
namespace {

constexpr unsigned char kGzipMagic0 = 0x1f;
constexpr unsigned char kGzipMagic1 = 0x8b;

class Inflater {
 public:
  // The 16 added to the window size of 15 makes zlib expect a gzip header and trailer, so the
  // trailer's checksum is verified as part of inflating. stream_ has to stay declared ahead of
  // ready_: members are initialized in that order, and inflateInit2 needs the zeroed allocator
  // fields.
  Inflater() : ready_(inflateInit2(&stream_, 15 + 16) == Z_OK) {}
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  // zlib's internal state belongs to this one z_stream; a copy would end the same state twice.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_;
};

// Makes at least two input bytes available at stream.next_in unless the input ends first; the
// bytes not yet used move to the front of the buffer. False, with `error` set, on a read failure.
bool fill_two_bytes(int in_fd, char* buffer, std::size_t block_size, z_stream& stream, int& error) {
  // At most one byte is unused here, so with a block of two or more the read always asks for at
  // least one byte, and a result of 0 can only mean the end of the input. Example: a member ends
  // one byte before the end of the buffer; that byte moves to the front and the read continues at
  // offset 1.
  while (stream.avail_in < 2) {
    if (stream.avail_in > 0) std::memmove(buffer, stream.next_in, stream.avail_in);
    const std::int64_t got =
        system_read(in_fd, buffer + stream.avail_in, block_size - stream.avail_in);
    if (got < 0) {
      error = errno;
      return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(buffer);
    if (got == 0) return true;
    stream.avail_in += static_cast<uInt>(got);
  }
  return true;
}

bool begins_member(const z_stream& stream) {
  // The count is tested first, so next_in is not looked at while it is null or has fewer than two
  // bytes left.
  return stream.avail_in >= 2 && stream.next_in[0] == kGzipMagic0 &&
         stream.next_in[1] == kGzipMagic1;
}

}  // namespace

// Each pass inflates at most one output block. Between members, fill_two_bytes and begins_member
// decide whether another one follows; within a member, input is read only once the previous block
// is used up.
InflateOutcome gzip_inflate(int in_fd, int out_fd, std::size_t block_size, int& error) {
  Inflater inflater;
  if (!inflater.ready()) {
    // A failed setup is reported as a lack of memory on the output side, since the input has not
    // been looked at yet.
    error = ENOMEM;
    return InflateOutcome::kWriteFailed;
  }
  // Two bytes at least: a member's magic must fit in the input buffer.
  block_size = std::max<std::size_t>(block_size, 2);
  const auto in_buffer = std::make_unique<char[]>(block_size);
  BackgroundWriter writer(out_fd, block_size);
  z_stream& stream = inflater.stream();
  bool at_member_start = true;
  bool first_member = true;
  for (;;) {
    if (break_requested()) return InflateOutcome::kInterrupted;
    if (at_member_start) {
      if (!fill_two_bytes(in_fd, in_buffer.get(), block_size, stream, error)) {
        return InflateOutcome::kReadFailed;
      }
      if (!begins_member(stream)) {
        if (first_member) {
          // Empty input counts as truncated, while a single byte, even 0x1f, is not gzip.
          return stream.avail_in == 0 ? InflateOutcome::kTruncated : InflateOutcome::kNotGzip;
        }
        // Success is claimed only after the writer has finished, so a late write error outranks
        // both good results.
        if (!writer.finish(error)) return InflateOutcome::kWriteFailed;
        return stream.avail_in == 0 ? InflateOutcome::kComplete : InflateOutcome::kTrailingGarbage;
      }
      // The reset keeps the unused input in the stream, which already holds the start of this
      // member. The first member needs none, as the inflater is fresh.
      if (!first_member && inflateReset(&stream) != Z_OK) return InflateOutcome::kCorrupt;
      at_member_start = false;
      first_member = false;
    }
    // Reading while input is left would overwrite bytes that inflate has not used.
    if (stream.avail_in == 0) {
      const std::int64_t got = system_read(in_fd, in_buffer.get(), block_size);
      if (got < 0) {
        error = errno;
        return InflateOutcome::kReadFailed;
      }
      if (got == 0) return InflateOutcome::kTruncated;
      stream.next_in = reinterpret_cast<Bytef*>(in_buffer.get());
      stream.avail_in = static_cast<uInt>(got);
    }
    stream.next_out = reinterpret_cast<Bytef*>(writer.block());
    stream.avail_out = static_cast<uInt>(block_size);
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = block_size - stream.avail_out;
    // Submitted before the status is examined, because the call that returns Z_STREAM_END may also
    // have produced the member's last bytes.
    if (!writer.submit(produced, error)) return InflateOutcome::kWriteFailed;
    if (status == Z_STREAM_END) {
      at_member_start = true;
    } else if (status == Z_MEM_ERROR) {
      // Kept apart from kCorrupt, so that a shortage of memory does not make outcome_of call the
      // input damaged.
      error = ENOMEM;
      return InflateOutcome::kWriteFailed;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      // Z_BUF_ERROR only says that this call could not go on: more input is read next pass.
      return InflateOutcome::kCorrupt;
    }
  }
}

namespace {

struct GzipOptions {
  bool decompress = false;
  // Views into the argument strings, which must outlive this value.
  std::vector<std::string_view> names;
};

// Reads the options that come before the names; false, with a message, for an unknown one.
bool parse_gzip_options(const std::vector<std::string>& args, GzipOptions& options,
                        std::string& console) {
  bool options_end = false;
  for (const std::string& arg : args) {
    // A lone "-" is a name, and options are still recognized after names. Example: "-d a -- -b"
    // sets decompress and yields the names "a" and "-b".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      options.names.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    for (const char letter : std::string_view(arg).substr(1)) {
      if (letter == 'd') {
        // Letters may be grouped, as in "-dfq"; n, N, f and q are accepted without effect. A long
        // option such as "--decompress" is refused at its second dash.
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
  console.append("gzip: ").append(name).append(": ").append(text).append("\r\n");
}

// How a decompression that ran ended, as the caller of gzip.exe reads it.
CommandOutcome outcome_of(InflateOutcome outcome, int error) {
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
      return read_failure(error);
    case InflateOutcome::kWriteFailed:
      return write_failure(error);
    case InflateOutcome::kInterrupted:
      return CommandOutcome::kInterrupted;
  }
  // Reached only by a value outside the enumeration.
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
      // The only failure reported under the output's name; the others concern the input.
      report(console, out_name, system_error_text(error));
      break;
    case InflateOutcome::kInterrupted:
      break;
  }
}

// Either name form works: "log" and "log.gz" both read log.gz and write log. An old output is
// removed before the input is opened, so it is gone even when the input turns out to be missing.
CommandOutcome decompress_one(std::string_view name, std::string& console) {
  const bool named_input = ends_with_gz(name);
  const std::string in_name = named_input ? std::string(name) : std::string(name) + ".gz";
  const std::string out_name =
      named_input ? std::string(name.substr(0, name.size() - 3)) : std::string(name);
  const std::optional<std::string> in_path = dos_path_to_posix(in_name);
  const std::optional<std::string> out_path = dos_path_to_posix(out_name);
  // Whatever stood under the output name before must never pass for this input's contents.
  if (out_path) system_remove_file(*out_path);
  FileDescriptor input(in_path ? system_open(*in_path, FileAccess::kReadOnly) : -1);
  if (!input.valid()) {
    // With no usable path nothing was opened and errno says nothing, so ENOENT stands in. The
    // value is copied before report, whose string work could change errno.
    const int error = in_path ? errno : ENOENT;
    report(console, in_name, system_error_text(error));
    return read_failure(error);
  }
  FileDescriptor output(out_path ? system_open_new(*out_path) : -1);
  if (!output.valid()) {
    const int error = out_path ? errno : ENOENT;
    report(console, out_name, system_error_text(error));
    return write_failure(error);
  }
  int error = 0;
  InflateOutcome outcome = gzip_inflate(input.get(), output.get(), kGzipBlockSize, error);
  const bool complete =
      outcome == InflateOutcome::kComplete || outcome == InflateOutcome::kTrailingGarbage;
  // Some write errors surface only at the close, so it has to succeed before the input may be
  // removed.
  if (complete && !output.close()) {
    error = errno;
    outcome = InflateOutcome::kWriteFailed;
  }
  report_inflate(outcome, error, in_name, out_name, console);
  // Tested afresh instead of using `complete`, since a failed close has changed the outcome; the
  // input then stays and the output goes.
  if (outcome == InflateOutcome::kComplete || outcome == InflateOutcome::kTrailingGarbage) {
    input.close();
    system_remove_file(*in_path);
  } else {
    output.close();
    system_remove_file(*out_path);
  }
  return outcome_of(outcome, error);
}

}  // namespace

CommandOutcome run_gzip_tool(const std::vector<std::string>& args, std::string& console) {
  GzipOptions options;
  // All arguments are checked before the first name is handled, so a refused command touches no
  // file.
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
  for (const std::string_view name : options.names) {
    const CommandOutcome outcome = decompress_one(name, console);
    // Later names are still processed after a failure, but the first failure is what the caller
    // gets. Example: done, truncated, damaged returns truncated.
    if (first == CommandOutcome::kDone) first = outcome;
  }
  return first;
}

}  // namespace ketra
