// Work ahead of the line loop.
#include "convert/line_blocks.h"

#include <algorithm>
#include <thread>

#include "convert/day_file.h"

namespace ketra {
namespace {

// Blocks in flight per worker: one being worked on while the one before waits to be filed.
constexpr std::size_t kBlocksPerWorker = 2;
// The first block of a converted log holds this part of a full block.
constexpr std::size_t kFirstBlockShare = 8;
// The field whose latest value dates a line.
constexpr int kDateField = 4;

}  // namespace

LineWork default_line_work() {
  const int threads = static_cast<int>(std::thread::hardware_concurrency());
  LineWork work;
  work.workers = std::clamp(threads - 2, 1, 4);
  return work;
}

LineBlocks::LineBlocks(Text month_string, LineWork work)
    : month_string_(std::move(month_string)),
      block_bytes_(std::max<std::size_t>(work.block_bytes, 1)) {
  const std::size_t workers = static_cast<std::size_t>(std::max(work.workers, 0));
  const WorkerMode mode = workers == 0 ? WorkerMode::kInline : WorkerMode::kThreaded;
  // A worker that gets no thread does its jobs inside the calls that hand them over.
  cutter_ = std::make_unique<Worker>(mode, ThreadSignals::kNone, ThreadRole::kLines, "ketra-cut");
  for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i) {
    workers_.push_back(
        std::make_unique<Worker>(mode, ThreadSignals::kNone, ThreadRole::kLines, "ketra-lines"));
  }
  const std::size_t slots = workers == 0 ? 1 : kBlocksPerWorker * workers;
  for (std::size_t i = 0; i < slots; ++i) {
    auto block = std::make_unique<LineBlock>();
    block->raw.reserve(block_bytes_ + kMaxLineLength);
    block->lines.reserve(block_bytes_ + kMaxLineLength);
    slots_.push_back(std::move(block));
  }
}

LineBlocks::~LineBlocks() { stop(); }

void LineBlocks::start(LineReader& reader, const LineSites& sites) {
  reader_ = &reader;
  input_ended_ = false;
  sites_ = sites;
  dropping_.store(false);
  cut_bytes_ = std::max<std::size_t>(block_bytes_ / kFirstBlockShare, 1);
  next_ = 0;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) hand_out(slot);
}

LineBlock& LineBlocks::next() {
  LineBlock& block = *slots_[next_];
  while (!block.ready_.load(std::memory_order_acquire)) block.ready_.wait(false);
  return block;
}

void LineBlocks::release() {
  const std::size_t slot = next_;
  next_ = (next_ + 1) % slots_.size();
  hand_out(slot);
}

void LineBlocks::stop() {
  dropping_.store(true);
  // The cutting hands the blocks on to the workers, so it is waited for first.
  cutter_->wait_idle();
  for (const auto& worker : workers_) worker->wait_idle();
}

void LineBlocks::hand_out(std::size_t slot) {
  slots_[slot]->ready_.store(false, std::memory_order_relaxed);
  cutter_->post([this, slot] {
    LineBlock& block = *slots_[slot];
    cut(block);
    workers_[slot % workers_.size()]->post([this, &block] {
      process(block);
      block.ready_.store(true, std::memory_order_release);
      block.ready_.notify_one();
    });
  });
}

// Whole lines until the block holds cut_bytes_ bytes, read as channel_at_end and
// channel_read_line read them; a failing read ends the block after the lines before it. The next
// block may hold twice as much, up to block_bytes_. The bytes read are taken whole where they
// hold whole lines; where they do not (a line that goes on in the next read, a line end that
// cannot be told from the bytes alone), the lines are cut here one by one up to the limit.
void LineBlocks::cut(LineBlock& block) {
  block.raw.clear();
  block.lines.clear();
  block.index.clear();
  block.last = false;
  block.failure = nullptr;
  if (input_ended_ || dropping_.load(std::memory_order_relaxed)) {
    block.last = true;
    return;
  }
  try {
    const std::size_t limit = cut_bytes_;
    cut_bytes_ = std::min(cut_bytes_ * 2, block_bytes_);
    while (block.raw.size() < limit) {
      if (reader_->take_whole_lines(block.raw, limit - block.raw.size()) != 0) continue;
      // Nothing is left of the bytes read, or no whole line: reading on is the lines' work.
      if (reader_->at_end(sites_.at_end)) {
        block.last = true;
        break;
      }
      if (reader_->take_whole_lines(block.raw, limit - block.raw.size()) != 0) continue;
      cut_lines(block, limit);
      break;
    }
  } catch (...) {
    // The line the failing read had begun is not one: it goes with the failure.
    const std::size_t whole = block.index.empty() ? 0 : block.index.back().line_end;
    block.lines.resize(whole);
    block.failure = std::current_exception();
    block.last = true;
  }
  input_ended_ = block.last;
}

// The lines one by one, until the block holds `limit` bytes or the data ends.
void LineBlocks::cut_lines(LineBlock& block, std::size_t limit) {
  while (block.raw.size() + block.lines.size() < limit) {
    if (!reader_->append_plain_line(block.lines)) {
      if (reader_->at_end(sites_.at_end)) {
        block.last = true;
        break;
      }
      reader_->append_line(block.lines, sites_.read);
    }
    BlockLine line;
    line.line_end = static_cast<std::uint32_t>(block.lines.size());
    block.index.push_back(line);
    // After a line that went on past the bytes read, the next block takes them whole again.
    if (!block.raw.empty()) break;
  }
}

// Cuts the whole lines taken as read into the block's lines, ahead of those cut one by one.
// They are whole lines, so a reader over them alone cuts them as the channel's reader would.
void LineBlocks::cut_raw(LineBlock& block) {
  if (block.raw.empty()) return;
  block.cut_lines_.swap(block.lines);
  block.cut_index_.swap(block.index);
  block.lines.clear();
  block.index.clear();
  LineReader& reader = block.raw_reader_;
  reader.start_in_memory(block.raw);
  while (!reader.at_end(sites_.at_end)) {
    if (!reader.append_plain_line(block.lines)) reader.append_line(block.lines, sites_.read);
    BlockLine line;
    line.line_end = static_cast<std::uint32_t>(block.lines.size());
    block.index.push_back(line);
  }
  const auto offset = static_cast<std::uint32_t>(block.lines.size());
  block.lines.append(block.cut_lines_);
  for (BlockLine line : block.cut_index_) {
    line.line_end += offset;
    block.index.push_back(line);
  }
}

// The steps of the line loop that depend on nothing before the block, for every line: cleaning,
// splitting and, once a line of the block has a date field, the key.
void LineBlocks::process(LineBlock& block) {
  block.day_lines.clear();
  block.keys.clear();
  block.has_date_field = false;
  if (dropping_.load(std::memory_order_relaxed)) return;
  cut_raw(block);
  std::size_t i = 0;
  try {
    std::uint32_t begin = 0;
    for (; i < block.index.size(); ++i) {
      BlockLine& line = block.index[i];
      const std::string_view bytes(block.lines.data() + begin, line.line_end - begin);
      begin = line.line_end;
      const std::string_view work = clean_line_unchecked(bytes, block.work_line_, sites_.clean);
      const int count =
          split_fields_unchecked_into_slot(work, block.record_line_, block.fields_, kDateField,
                                           sites_.split);
      line.field_count = static_cast<std::int16_t>(count);
      if (count >= kDateField) block.has_date_field = true;
      line.key_from_before = !block.has_date_field;
      if (block.has_date_field) {
        build_timestamp_key_unchecked(text_array_at(block.fields_, kDateField), month_string_,
                                      block.key_);
        block.keys.append(block.key_);
        block.day_lines.append(block.key_);
      }
      line.key_end = static_cast<std::uint32_t>(block.keys.size());
      block.day_lines.append(" ").append(block.record_line_).append("\r\n");
      line.day_line_end = static_cast<std::uint32_t>(block.day_lines.size());
    }
  } catch (...) {
    // The lines before the failing one are filed, then its failure is raised.
    block.index.resize(i);
    block.failure = std::current_exception();
    block.last = true;
  }
  if (block.has_date_field) block.date_field.assign(text_array_at(block.fields_, kDateField));
}

}  // namespace ketra
