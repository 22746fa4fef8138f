// The byte rules of reading lines from a file: where a line ends, what a line keeps, where the
// data ends, and how a line too long for a text comes in pieces. One implementation for the
// input channels and for whatever reads a channel's lines in blocks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "support/text/text.h"

namespace ketra {

// How lines are cut when read. kDos: CR, CR LF or the end of the data end a line; an LF not after
// a CR stays in the line. kHandWritten: an LF ends a line as well (files that people edit).
enum class LineRule { kDos, kHandWritten };

// Bytes read from the file at a time, and written by an append channel at a time: a day file's
// lines of a small archive go out in one write at its end, which leaves the journal's sync of
// their note the whole archive to reach the disk. No larger, so that a buffer that one thread
// fills and another writes out, or that the reader fills and the cutting copies, is still in
// the processor's cache when it is used: with buffers of 1 MiB a run of large archives took
// 4-6 % longer on a disk whose speed drops while the memory is busy.
inline constexpr std::size_t kChannelBufferSize = 256 * 1024;
// The longest line that a reader delivers; a longer one comes in pieces of this length.
inline constexpr std::size_t kMaxLineLength = 32766;

// Reads the lines of one file at a time. Not shared between threads: one thread at a time uses
// a reader, and hands it on only through something that orders the two (a worker's hand-over).
class LineReader {
 public:
  // Starts on the file `name` (as the system was given it, for a failure to name) open on `fd`,
  // from its current position, with lines cut by `rule`. The buffer, made at the first start, is
  // kept for the next ones.
  void start(int fd, LineRule rule, std::string_view name);
  // Starts on the lines of `bytes` under the kDos rule, which the reader reads in place and which
  // must stay while it reads: whole lines as take_whole_lines took them from a file, so that no
  // end mark is looked for and the data ends with them.
  void start_in_memory(std::string_view bytes);

  // True when no further byte can be read: the end of the data is reached, a last byte 0x1A left
  // out (anywhere else 0x1A is a byte of its line); true for good once met. A failing read:
  // error 57 (or the system's).
  bool at_end(Here where);
  // Appends the next line to `lines`, without its line end, its NUL bytes dropped; the caller has
  // made sure by at_end that a byte can be read. A line of more than kMaxLineLength bytes comes in
  // pieces of that length, each read as a line of its own, the last holding the rest. A failing
  // read: error 57 (or the system's); what the line had gathered stays appended.
  void append_line(Text& lines, Here where);
  // Appends the next line as append_line would, when it is one that ends at a CR within the
  // bytes read already, with no LF or NUL before it and shorter than kMaxLineLength: nearly
  // every line of a converted log. Otherwise takes nothing and returns false, for at_end and
  // append_line to settle. Never reads.
  bool append_plain_line(Text& lines);
  // Appends the bytes read already that make whole lines, as they stand (line ends, NUL bytes
  // and all), for a reader started in memory to cut later, and returns how many it took: up to
  // the last line end within `room` bytes, or when none ends there, up to the first one after.
  // Only a CR LF whose CR cannot stay in its line (no LF or NUL right before it) counts as a line
  // end here: whatever was read before, a line ends there, and the reader stands at a line's
  // start after it, as a reader that took those lines one by one would. 0 when the bytes left
  // hold no such line end, or the reader cuts by another rule or is inside a long line's pieces.
  // Never reads.
  std::size_t take_whole_lines(Text& bytes, std::size_t room);

 private:
  // Starts on `fd` (-1: on `memory_size` bytes at `data`), the data read going to `data`.
  void begin(int fd, LineRule rule, std::string_view name, const char* data,
             std::size_t memory_size);
  bool refill(Here where);
  std::size_t append_piece(Text& lines, std::size_t start, const char* piece, std::size_t size,
                           bool& after_lf);
  std::size_t append_plain(Text& lines, std::size_t start, const char* piece, std::size_t size,
                           bool& after_lf);
  void take_lf_after_cr(Here where);
  void end_full_line(bool after_lf, Here where);

  int fd_ = -1;
  LineRule rule_ = LineRule::kDos;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  const char* data_ = nullptr;   // the bytes read: buffer_'s, or those of start_in_memory
  std::size_t memory_size_ = 0;  // bytes of start_in_memory not yet handed to the reading
  std::size_t fill_ = 0;         // bytes of the buffer that are data
  std::size_t position_ = 0;     // next byte to hand out
  bool more_data_ = true;        // false for good once the end of the data has been met
  bool held_end_mark_ = false;   // a block ended in 0x1A, not yet known to be the last
  bool piece_after_lf_ = false;  // the last line, handed out in part, ended in an LF
};

}  // namespace ketra
