// Work ahead of the line loop: the converted log cut into blocks of whole lines by the channel's
// own line reader, each block's lines cleaned, split and keyed on worker threads, the blocks
// handed to the program's thread in their order, which files them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "convert/line_split.h"
#include "support/files/line_reader.h"
#include "support/runtime/background_work.h"
#include "support/text/text.h"

namespace ketra {

// How the work ahead is shared out. `workers` threads clean, split and key the blocks, and one
// more cuts them; 0: no thread, every step runs on the program's thread inside the call that asks
// for it, with the same result. A block gathers whole lines until it holds `block_bytes` bytes;
// the first blocks of a converted log hold less (an eighth, doubling block by block), so that
// the filing of a small archive's lines starts early and its blocks go to several workers.
struct LineWork {
  int workers = 0;
  std::size_t block_bytes = 256 * 1024;
};

// The workers a run uses: min(hardware threads - 2, 4), at least 1.
LineWork default_line_work();

// The call sites of the steps done ahead, which their failures carry as if the program's thread
// had called them there.
struct LineSites {
  Here at_end;
  Here read;
  Here clean;
  Here split;
};

// One line of a block as the work ahead left it: where its bytes, its day-file line and its
// timestamp key end in the block's texts (each begins where the one before ends).
struct BlockLine {
  std::uint32_t line_end = 0;
  std::uint32_t day_line_end = 0;
  std::uint32_t key_end = 0;
  std::int16_t field_count = 0;
  // Fewer than four fields, and no line before it in the block had four: its date field is the
  // one the lines before the block left, so its key is built where that is known (key empty).
  bool key_from_before = false;
};

// A block of whole lines and what the work ahead made of them.
struct LineBlock {
  // Whole lines as read (line ends, NUL bytes and all), which the work ahead cuts into `lines`
  // before the lines the cutting left there itself: the cutting copies the bytes read in one
  // piece wherever it can, and the workers cut them.
  Text raw;
  Text lines;      // the lines as read, one after the other
  // Their lines as a day file takes them: timestamp key, blank, record line, CR LF; a line whose
  // key is built where the lines before the block are known begins with the blank.
  Text day_lines;
  Text keys;       // their timestamp keys
  std::vector<BlockLine> index;
  // The fourth field of the block's latest line that had one, when `has_date_field`.
  Text date_field;
  bool has_date_field = false;
  // No block follows: the data ended here, or the work failed after the lines in `index`.
  bool last = false;
  // What stopped the work after the lines in `index` (the reading, cleaning or splitting of the
  // next line), to be raised once they are filed; nullptr when nothing did.
  std::exception_ptr failure;

  // The line's bytes, record line and key.
  std::string_view line(std::size_t i) const { return piece(lines, i, &BlockLine::line_end); }
  std::string_view record(std::size_t i) const {
    const std::string_view day_line = day_lines_of(i, i + 1);
    const std::size_t skipped = key(i).size() + 1;
    return day_line.substr(skipped, day_line.size() - skipped - 2);
  }
  std::string_view key(std::size_t i) const { return piece(keys, i, &BlockLine::key_end); }
  // The day-file lines of lines [first, end), one after the other.
  std::string_view day_lines_of(std::size_t first, std::size_t end) const {
    const std::uint32_t begin = first == 0 ? 0 : index[first - 1].day_line_end;
    return std::string_view(day_lines).substr(begin, index[end - 1].day_line_end - begin);
  }

 private:
  std::string_view piece(const Text& text, std::size_t i, std::uint32_t BlockLine::*end) const {
    const std::uint32_t begin = i == 0 ? 0 : index[i - 1].*end;
    return std::string_view(text).substr(begin, index[i].*end - begin);
  }

  friend class LineBlocks;
  // Storage of the work, reused from line to line.
  LineReader raw_reader_;
  Text cut_lines_;
  std::vector<BlockLine> cut_index_;
  Text work_line_;
  Text record_line_;
  Text key_;
  TextArray fields_{kFieldListUpper};
  // Set by the work once the block is complete; reset when the block is handed out again.
  std::atomic<bool> ready_{false};
};

// The blocks of one converted log after the other, a few per worker in flight. The workers never
// act on requests, print or touch a channel; the program's thread does all of that as it files.
class LineBlocks {
 public:
  LineBlocks(Text month_string, LineWork work);
  // Drops the work ahead and waits for it.
  ~LineBlocks();
  LineBlocks(const LineBlocks&) = delete;
  LineBlocks& operator=(const LineBlocks&) = delete;

  // Starts on the lines of `reader`, which belongs to the work until stop.
  void start(LineReader& reader, const LineSites& sites);
  // The next block in order, once complete. Not after one that was last.
  LineBlock& next();
  // The block last taken is filed: its storage goes to a block further ahead.
  void release();
  // Drops the work still ahead and waits until none runs; the reader is the caller's again.
  // Raises nothing.
  void stop();

 private:
  // The work on slot `slot`: its cutting, then its cleaning, splitting and keying.
  void hand_out(std::size_t slot);
  void cut(LineBlock& block);
  void cut_lines(LineBlock& block, std::size_t limit);
  void cut_raw(LineBlock& block);
  void process(LineBlock& block);

  const Text month_string_;
  const std::size_t block_bytes_;
  std::size_t cut_bytes_ = 0;  // what the next block gathers; the cutting's, in its order
  std::vector<std::unique_ptr<LineBlock>> slots_;
  std::size_t next_ = 0;  // the slot next() hands out
  // Read by the cutting alone, in its order: the reader, whether its data has ended.
  LineReader* reader_ = nullptr;
  bool input_ended_ = false;
  LineSites sites_;
  std::atomic<bool> dropping_{false};
  // Last, so that they end first: their threads work on the members above.
  std::vector<std::unique_ptr<Worker>> workers_;
  std::unique_ptr<Worker> cutter_;
};

}  // namespace ketra
