// Line ends converted while a log is decompressed. gzip.exe shows each block it decompresses to a
// ConversionAhead, which converts it as unix2dos.exe would and writes it to a file without a name
// beside the output; once the decompression is complete, the file is kept for that output. When
// unix2dos.exe is then called on the output, unchanged since, it gives the kept file the name
// unix2dos.out instead of reading the log again: the bytes are those it would have written, and
// the two writes of an archive's log run side by side instead of one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "codec/gzip_inflate.h"
#include "tools/unix2dos_tool.h"

namespace ketra {

class BackgroundWriter;
class Worker;

// The file system keeps at least this much room beside a conversion ahead: where it has less,
// none is made, and one under way stops and gives its room back, so that it never takes the
// room that the decompression itself, or the day files after it, need.
inline constexpr std::int64_t kConversionAheadReserve = std::int64_t{256} << 20;

class ConversionAhead final : public InflateTap {
 public:
  // For the decompression into `out_path` (a system path): makes the unnamed file in its
  // directory, or nothing where that cannot be done (a file system without such files, too
  // little room); then active() is false and nothing is converted.
  explicit ConversionAhead(const std::string& out_path);
  // Drops what was converted and not kept.
  ~ConversionAhead();
  ConversionAhead(const ConversionAhead&) = delete;
  ConversionAhead& operator=(const ConversionAhead&) = delete;

  bool active() const { return fd_ >= 0; }
  // Converts the block on a thread of its own from the second block on, once the block before it
  // is converted, so that the decompression goes on meanwhile.
  void take(const char* bytes, std::size_t size) override;
  void done() override;
  // The decompression is complete and its output closed: the converted bytes are written out and
  // kept for unix2dos.exe, together with what the output is now, in place of anything kept for a
  // file of that name before. Nothing is kept when a write failed.
  void keep();

 private:
  void stop();
  // Waits until the block handed to the converting thread is converted and handed to the
  // writer; stops when that failed. Whether the conversion goes on.
  bool converted_so_far();
  // Converts `bytes` and hands them to the writer.
  void convert(std::string_view bytes);

  const std::string out_path_;
  const std::string directory_;  // the one out_path_ lies in, "" or ending in "/"
  int fd_ = -1;
  // Used by the converting thread between a take and the next converted_so_far, else by the
  // decompression's.
  LineEndConverter converter_;
  std::unique_ptr<BackgroundWriter> writer_;
  bool write_failed_ = false;
  bool first_taken_ = false;
  std::size_t unchecked_bytes_ = 0;  // converted since the room was last looked at
  // Made at the second block; last, so that its thread ends before the members its jobs use.
  std::unique_ptr<Worker> converting_;
};

// For unix2dos.exe converting `in_path` (a system path), open on `in_fd`: the descriptor of the
// unnamed file converted ahead from the bytes that the file holds now, which the caller then
// owns; -1 when there is none. Whatever was kept for `in_path` is no longer kept afterwards.
int take_converted_ahead(const std::string& in_path, int in_fd);

}  // namespace ketra
