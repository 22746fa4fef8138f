// The run log.
#include "app/run_log.h"

#include "support/files/channel.h"
#include "support/files/channel_numbers.h"
#include "support/files/work_file_names.h"
#include "support/runtime/clock.h"
#include "support/runtime/statement_check.h"

namespace ketra {
namespace {

// The run log channel must already be open. The word brings its own trailing blank, while the one
// between date and time is added here.
void write_stamp(std::string_view word) {
  statement_check();
  const Text date = date_text();  // the date is taken before the time
  const Text time = time_text();
  channel_print(kRunLogChannel, {word, date, " ", time}, LineEnd::kYes);
}

}  // namespace

void write_start_stamp() {
  statement_check();
  channel_open(kRunLogChannel, kRunLog, "A");
  statement_check();
  channel_print(kRunLogChannel, {"==="}, LineEnd::kYes);
  write_stamp("Start ");
  statement_check();
  channel_close(kRunLogChannel);
}

// The log is closed between the two stamps, so a run that stops before reaching this leaves a
// Start line without an End line.
void write_end_stamp() {
  statement_check();
  channel_open(kRunLogChannel, kRunLog, "A");
  write_stamp("End ");
  statement_check();
  channel_close(kRunLogChannel);
}

}  // namespace ketra
