// The archive listing.
#include "select/archive_listing.h"

#include <limits>

#include "support/channel.h"
#include "support/command.h"
#include "support/error.h"
#include "support/statement_check.h"

namespace ketra {

Text listing_mask() {
  statement_check();
  Text tail = command_tail();
  if (tail.empty()) return Text(kDefaultMask);
  return tail;
}

Command listing_command(std::string_view log_directory, std::string_view mask) {
  statement_check();
  Command command;
  command.verb = "dir";
  command.text.append("dir ").append(log_directory).append(mask).append(" /b >");
  command.text.append(kListingFile);
  // The words of the mask become arguments of their own, so no blank, quote or ">" in the
  // directory or the mask is ever read as a separator or a redirection.
  const std::size_t first_end = mask.find(' ');
  command.args.push_back(Text(log_directory).append(mask.substr(0, first_end)));
  std::string_view rest = first_end == std::string_view::npos ? "" : mask.substr(first_end + 1);
  while (!rest.empty()) {
    statement_check();
    const std::size_t end = rest.find(' ');
    if (const std::string_view word = rest.substr(0, end); !word.empty()) {
      command.args.emplace_back(word);
    }
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
  }
  command.args.emplace_back("/b");
  command.output = CommandOutput::kFile;
  command.output_file = kListingFile;
  return command;
}

void list_archives(std::string_view log_directory) {
  statement_check();
  run_command(listing_command(log_directory, listing_mask()));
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

void size_archive_list(ArchiveList& list, std::int64_t listing_count) {
  statement_check();
  // The slots are numbered by int; a count beyond that could never be given storage anyway.
  if (listing_count >= std::numeric_limits<int>::max()) raise_error(kErrOutOfMemory);
  text_array_size(list.slots, static_cast<int>(listing_count));
  list.count = 0;
}

}  // namespace ketra
