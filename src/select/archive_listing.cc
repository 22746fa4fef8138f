// The archive listing.
#include "select/archive_listing.h"

#include <new>
#include <stdexcept>

#include "support/console/locale_text.h"
#include "support/errors/error.h"
#include "support/files/channel.h"
#include "support/files/channel_numbers.h"
#include "support/runtime/command.h"
#include "support/runtime/statement_check.h"

namespace ketra {

Text listing_mask() {
  statement_check();
  Text tail = command_tail();
  if (tail.empty()) return Text(kDefaultMask);
  return tail;
}

CommandLine listing_command(std::string_view log_directory, std::string_view mask) {
  statement_check();
  return CommandLine::dir(log_directory, mask, kListingFile);
}

void list_archives(std::string_view log_directory) {
  statement_check();
  const CommandOutcome outcome = run_command(listing_command(log_directory, listing_mask()));
  // A listing that could not be made whole must not pass for a directory without archives.
  statement_check();
  if (outcome == CommandOutcome::kDone) return;
  raise_error(command_failure(outcome));
}

std::int64_t count_listing() {
  statement_check();
  channel_open(kListingChannel, kListingFile, "I");
  std::int64_t count = 0;
  Text line;
  while (!channel_at_end(kListingChannel)) {
    statement_check();
    channel_read_line(kListingChannel, line);
    ++count;
  }
  channel_close(kListingChannel);
  return count;
}

void report_empty_listing(std::string_view log_directory) {
  statement_check();
  const Text given = command_tail_as_given();
  LocaleText line;
  line.text(kProgramPrefix);
  line.text("Keine Datei passt zu ");
  line.user_bytes(given.empty() ? kDefaultMask : std::string_view(given));
  line.text(" in ");
  line.user_bytes(log_directory);
  line.line(".");
  line.write_to_error();
}

void size_archive_list(ArchiveList& list, std::int64_t listing_count) {
  statement_check();
  list.clear();
  if (listing_count < 0) raise_error(kErrSubscript);
  // Room beyond what the system can give, or beyond what a vector can hold, is storage that
  // cannot be had.
  try {
    list.reserve(static_cast<std::size_t>(listing_count));
  } catch (const std::bad_alloc&) {
    raise_error(kErrOutOfMemory);
  } catch (const std::length_error&) {
    raise_error(kErrOutOfMemory);
  }
}

}  // namespace ketra
