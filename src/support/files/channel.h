// Numbered file channels 1 to 255: opening in input, random or append mode, reading lines,
// writing with CR LF, sizes and closing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/console/console.h"
#include "support/files/line_reader.h"
#include "support/files/name_resolution.h"
#include "support/files/write_guard.h"
#include "support/text/text.h"

namespace ketra {

// LineRule, kChannelBufferSize (bytes that an input channel reads, and an append channel
// writes, at a time) and kMaxLineLength come from the line reader.

// Whether a writing channel opens its file through a symbolic link under the name.
enum class LinkRule {
  kRefused,   // never: the program's own files, which a link must not lead elsewhere
  kFollowed,  // as the system does: a file that people write by hand and may keep elsewhere
};

// Binds channel `number` to the file `name` in `mode` ("I" input, "R" random, "A" append; upper
// or lower case). Checks mode (54), name (52, 64, 68), number (52, 55), a second writer (55), then
// the system (53, 61, 67, 70, 75, 76, ...); on failure the number stays closed, and a file that
// random or append mode created stays. Random and append channels write; only input reads.
// Append mode cuts off a last byte 0x1A and then writes only ever at the file's end.
// `rule` says how lines are cut when reading. Random and append mode refuse a symbolic link
// under the name with error 75, before anything is made, cut or written, unless `links` follows
// it; input mode reads through one.
void channel_open(int number, std::string_view name, std::string_view mode,
                  Here where = Here::current(), LineRule rule = LineRule::kDos,
                  LinkRule links = LinkRule::kRefused);
// Writes the waiting bytes of a writing channel and closes it; a closed number is left alone.
// A failing write still closes the channel, then raises its error (61, 57).
void channel_close(int number, Here where = Here::current());
// The file's length in bytes, after writing the waiting bytes of a writing channel; the
// position stays. Error 52 when the number is not open; 57 (or the system error's own number)
// when the system cannot tell the length.
std::int64_t channel_size(int number, Here where = Here::current());
// True when no further byte can be read from input channel `number`: its end is reached, a last
// byte 0x1A left out (anywhere else 0x1A is a byte of its line); true for good once met. Error 52
// when not open, 54 when not input.
bool channel_at_end(int number, Here where = Here::current());
// Reads the next line into `line` (reusing its storage), without its line end; NUL bytes are
// dropped. A line of more than 32,766 bytes is handed out in pieces of 32,766, each read as a
// line of its own, the last holding the rest. Error 52 when not open, 62 at the end or when not
// input.
void channel_read_line(int number, Text& line, Here where = Here::current());
// The line reader of input channel `number`, for reading its lines on another thread: the lines
// it gives are those channel_at_end and channel_read_line would give. While it is in use no other
// call may name the channel. Error 52 when not open, 54 when not input.
LineReader& channel_line_reader(int number, Here where = Here::current());
// Writes each item's bytes, then CR LF when `end` says so, into the buffer, which goes to the
// file when full. Numbers are passed in their print form. Error 52 when not open, 54 for an
// input channel, 61 when the disk is full.
void channel_print(int number, std::initializer_list<std::string_view> items, LineEnd end,
                   Here where = Here::current());
// Puts every file that a channel has written since the last call on disk: the waiting bytes
// of open channels are written first, and files closed since are synced too, and the
// directories in which channels made files; a guarded channel's are taken from its guard's
// WrittenFiles.
void sync_written_files(Here where = Here::current());
// Writes the waiting bytes of the open channels that `guard` guards (the guard may take them,
// WriteGuard::take_waiting) and names each file that one of them has written since to the
// guard's WrittenFiles, so that what they wrote is all in files the guard knows. Raises the
// failure of a write (61, 57, ...).
void flush_guarded_channels(const WriteGuard& guard, Here where = Here::current());
// Moves what channels without a guard have written and closed, and where they made files,
// into `files`: the files written before a guard took over, which it puts on disk with its own.
void take_unguarded_written(WrittenFiles& files);
// Whether a channel has the file `path` open, as resolve_name spells it.
bool channel_holds_file(const Text& path);
// Has `guard` (nullptr: none) guard the files of channel `number`, now and at every later
// opening: the guard is told of such a file before the first byte of each of its transactions
// goes to it, and asked before the bytes waiting for it are written.
void channel_set_guard(int number, WriteGuard* guard);
// A new transaction of `guard` begins: each file it guards is told of again before its next byte.
void channels_note_again(const WriteGuard& guard);
// Closes every open channel that `guard` guards without writing its waiting bytes, which a
// rollback is about to cut away. Failures of the closing are not reported.
void drop_guarded_channels(const WriteGuard& guard);
// Closes every open channel with its waiting bytes written. When a write fails, the channel is
// closed all the same and the failure is thrown after the others are closed.
void close_all_channels();

}  // namespace ketra
