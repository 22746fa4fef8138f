// Unpacking one archive.
#include "convert/archive_unpack.h"

#include "convert/error_report.h"
#include "support/channel.h"
#include "support/channel_numbers.h"
#include "support/command.h"
#include "support/console.h"
#include "support/statement_check.h"

namespace ketra {
namespace {

constexpr std::string_view kArchiveCopy = "ketra.gz";
constexpr std::string_view kWorkLog = "ketra";
constexpr std::string_view kConvertedLog = "unix2dos.out";
// Where each command's output is caught before it is appended to the run log.
constexpr std::string_view kCapture = "ketra.tpm";
constexpr std::string_view kRunLog = "ketra.log";

CommandLine copy_archive_command(std::string_view log_directory, std::string_view archive_name) {
  return CommandLine::copy_over(text_concat(log_directory, archive_name), kArchiveCopy, kCapture);
}

CommandLine capture_command() { return CommandLine::copy_append(kRunLog, kCapture, kNul); }

CommandLine delete_work_log_command() { return CommandLine::del(kWorkLog, kCapture); }

CommandLine decompress_command() { return CommandLine::call("gzip.exe", {"-dN", kWorkLog}, kNul); }

CommandLine convert_command() { return CommandLine::call("unix2dos.exe", {kWorkLog}, kCapture); }

// Runs a command, then appends what it wrote into the capture file to the run log.
void run_and_capture(const CommandLine& command) {
  statement_check();
  run_command(command);
  statement_check();
  run_command(capture_command());
}

}  // namespace

void process_archive(std::string_view log_directory, std::string_view archive_name,
                     LogConverter& converter) {
  run_and_capture(copy_archive_command(log_directory, archive_name));

  // Random mode creates an empty work log when there is none, so the delete always finds one.
  statement_check();
  channel_open(kWorkLogChannel, kWorkLog, "R");
  channel_close(kWorkLogChannel);
  run_and_capture(delete_work_log_command());
  // The decompression's output is discarded, so the capture still holds the delete's output and
  // the run log receives it a second time.
  run_and_capture(decompress_command());

  statement_check();
  channel_open(kWorkLogChannel, kWorkLog, "R");
  const std::int64_t size = channel_size(kWorkLogChannel);
  statement_check();
  if (size == 0) {
    channel_close(kWorkLogChannel);
    statement_check();
    delete_file(kWorkLog);
    report_missing_output(archive_name);
    statement_check();
    console_print({"ketra in " + Text(archive_name) + " nicht vorhanden."});
  } else {
    channel_close(kWorkLogChannel);
    run_and_capture(convert_command());
    statement_check();
    channel_open(kConvertedLogChannel, kConvertedLog, "I");
    converter.convert_channel(kConvertedLogChannel);
  }
  statement_check();
  channel_close(kConvertedLogChannel);
}

}  // namespace ketra
