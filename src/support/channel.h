// Numbered file channels 1 to 255: opening in input, random or append mode, reading lines,
// writing with CR LF, sizes, closing, and the deletion of files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "support/console.h"
#include "support/text.h"

namespace ketra {

// How lines are cut when read. kDos: CR, CR LF or the end of the data end a line; an LF not after
// a CR stays in the line. kHandWritten: an LF ends a line as well (files that people edit).
enum class LineRule { kDos, kHandWritten };

// Binds channel `number` to the file `name` in `mode` ("I" input, "R" random, "A" append; upper
// or lower case). Errors 52, 53, 54, 55, 64, 67, 68, 70, 75, 76 as the checks find them; a file
// that random or append mode had to create stays when a later check fails.
void channel_open(int number, std::string_view name, std::string_view mode,
                  Here where = Here::current(), LineRule rule = LineRule::kDos);
// Writes the waiting bytes of an append channel and closes it; a closed number is left alone.
void channel_close(int number, Here where = Here::current());
// The file's length in bytes, after writing the waiting bytes of an append channel. Error 52
// when the number is not open.
std::int64_t channel_size(int number, Here where = Here::current());
// True when no further byte can be read from input channel `number`. Error 52 when not open,
// 54 for an append channel.
bool channel_at_end(int number, Here where = Here::current());
// Reads the next line into `line` (reusing its storage), without its line end. Error 52 when
// not open, 62 at the end or on an append channel, 5 for a line of more than 32,766 bytes.
void channel_read_line(int number, Text& line, Here where = Here::current());
Text channel_read_line(int number, Here where = Here::current());
// Writes each item's bytes, then CR LF when `end` says so. Numbers are passed in their print
// form. Error 52 when not open, 54 for an input channel, 61 when the disk is full.
void channel_print(int number, std::initializer_list<std::string_view> items, LineEnd end,
                   Here where = Here::current());
// Writes the waiting bytes of append channel `number` and has the system put the file on disk.
void channel_sync(int number, Here where = Here::current());
// Deletes the ordinary files that match `name`, which may hold * and ?. Error 53 when none
// matches, 55 when one is open on a channel, 75 when one is read-only.
void delete_file(std::string_view name, Here where = Here::current());
// Closes every open channel with its waiting bytes written. When a write fails, the channel is
// closed all the same and the failure is thrown after the others are closed.
void close_all_channels();

// Name resolution: the full name in upper case that identifies a file among the open channels
// (drive, colon, absolute directory, name). Errors 64 and 68; `wildcards` allows * and ?.
Text resolve_name(std::string_view name, bool wildcards, Here where = Here::current());
// The path that the system is given for a program file name: "\" turned into "/", "C:" at the
// start meaning the root. Error 68 for any other drive.
std::string system_path(std::string_view name, Here where = Here::current());

}  // namespace ketra
