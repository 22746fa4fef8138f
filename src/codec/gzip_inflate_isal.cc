// gzip_inflate on ISA-L, which inflates these logs about 2.4 times as fast as zlib in process and
// streams through bounded buffers. ISA-L inflates the deflate data and sums its CRC32; the gzip
// header and trailer are read here, with zlib's rules and in zlib's order, because ISA-L's own
// header reader loses its place when a header with optional fields arrives in pieces.
#include "codec/gzip_inflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/background_writer_posix.h"
#include "platform/requests.h"
#include "platform/system_file_posix.h"

namespace ketra {
namespace {

constexpr std::uint8_t kGzipMagic[2] = {0x1f, 0x8b};
constexpr std::uint8_t kMethodDeflate = 8;
constexpr std::uint8_t kFlagHeaderCrc = 0x02;
constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kFlagComment = 0x10;
constexpr std::uint8_t kFlagsReserved = 0xe0;

// The start-up check of working memory counts on the state's size.
static_assert(sizeof(inflate_state) <= kInflateStateBytes);

enum class Fetch { kOk, kEnd, kFailed };

// The compressed input: blocks of the file read into one buffer, whose unused bytes stand at
// the inflate state's next_in, where ISA-L takes them from too. The state lives on the heap:
// it holds some 85 KB.
class Source {
 public:
  Source(int fd, std::size_t block_size)
      : fd_(fd),
        block_size_(block_size),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kGiveBackRoom + block_size)),
        state_(std::make_unique<inflate_state>()) {}

  inflate_state& state() { return *state_; }

  // Reads the next block when no byte is left in hand. kEnd at the end of the input; kFailed,
  // with `error` set, when the read fails.
  Fetch refill(int& error) {
    if (state_->avail_in != 0) return Fetch::kOk;
    std::uint8_t* const block = buffer_.get() + kGiveBackRoom;
    const std::int64_t got = system_read(fd_, reinterpret_cast<char*>(block), block_size_);
    if (got < 0) {
      error = errno;
      return Fetch::kFailed;
    }
    state_->next_in = block;
    state_->avail_in = static_cast<std::uint32_t>(got);
    return got == 0 ? Fetch::kEnd : Fetch::kOk;
  }

  // Takes the next byte into `byte`; as refill when there is none.
  Fetch take(std::uint8_t& byte, int& error) {
    if (const Fetch fetch = refill(error); fetch != Fetch::kOk) return fetch;
    byte = *state_->next_in++;
    --state_->avail_in;
    return Fetch::kOk;
  }

  // After the last block of a member's data: ISA-L reads ahead up to 8 bytes into its bit
  // buffer, and does not return them, so the whole bytes left there go back in front of
  // next_in. They were taken from the buffer after the last give-back or from a block read
  // since, so the room in front of the block always holds them.
  void give_back_read_ahead() {
    inflate_state& state = *state_;
    if (state.read_in_length <= 0) return;
    const auto count = static_cast<std::uint32_t>(state.read_in_length / 8);
    std::uint64_t bits = state.read_in >> (state.read_in_length % 8);
    state.next_in -= count;
    state.avail_in += count;
    for (std::uint32_t i = 0; i < count; ++i, bits >>= 8) {
      state.next_in[i] = static_cast<std::uint8_t>(bits);
    }
    state.read_in = 0;
    state.read_in_length = 0;
  }

 private:
  static constexpr std::size_t kGiveBackRoom = sizeof(std::uint64_t);

  const int fd_;
  const std::size_t block_size_;
  const std::unique_ptr<std::uint8_t[]> buffer_;
  const std::unique_ptr<inflate_state> state_;
};

// The bytes of a gzip header or trailer, taken from the source with their CRC32 summed for a
// header's FHCRC.
class FieldReader {
 public:
  explicit FieldReader(Source& source) : source_(source) {}

  // Takes `count` bytes (4 at most) as a little-endian number.
  Fetch take_number(int count, std::uint32_t& value, int& error) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      std::uint8_t byte = 0;
      if (const Fetch fetch = take(byte, error); fetch != Fetch::kOk) return fetch;
      value |= std::uint32_t{byte} << (8 * i);
    }
    return Fetch::kOk;
  }
  // Skips `count` bytes.
  Fetch skip(std::uint32_t count, int& error) {
    std::uint8_t byte = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (const Fetch fetch = take(byte, error); fetch != Fetch::kOk) return fetch;
    }
    return Fetch::kOk;
  }
  // Skips the bytes up to and including a zero byte.
  Fetch skip_text(int& error) {
    std::uint8_t byte = 1;
    while (byte != 0) {
      if (const Fetch fetch = take(byte, error); fetch != Fetch::kOk) return fetch;
    }
    return Fetch::kOk;
  }
  // The CRC32 of the header bytes so far, the magic included.
  std::uint32_t crc() const { return crc_; }

 private:
  Fetch take(std::uint8_t& byte, int& error) {
    const Fetch fetch = source_.take(byte, error);
    if (fetch == Fetch::kOk) crc_ = crc32_gzip_refl(crc_, &byte, 1);
    return fetch;
  }

  Source& source_;
  std::uint32_t crc_ = crc32_gzip_refl(0, kGzipMagic, sizeof kGzipMagic);
};

// What stands where a member may begin.
enum class MemberStart { kMember, kEnd, kOther, kFailed };

// Takes the two magic bytes of a member. kOther when fewer than two bytes are left or they are
// not the magic; what was taken then is never looked at again.
MemberStart take_magic(Source& source, int& error) {
  std::uint8_t byte = 0;
  Fetch fetch = source.take(byte, error);
  if (fetch == Fetch::kFailed) return MemberStart::kFailed;
  if (fetch == Fetch::kEnd) return MemberStart::kEnd;
  if (byte != kGzipMagic[0]) return MemberStart::kOther;
  fetch = source.take(byte, error);
  if (fetch == Fetch::kFailed) return MemberStart::kFailed;
  return fetch == Fetch::kOk && byte == kGzipMagic[1] ? MemberStart::kMember : MemberStart::kOther;
}

// The outcome of a fetch that did not deliver.
InflateOutcome outcome_of(Fetch fetch) {
  return fetch == Fetch::kFailed ? InflateOutcome::kReadFailed : InflateOutcome::kTruncated;
}

// Reads the rest of a member's header after its magic. kComplete when it is sound. As zlib does,
// method and flags are judged once both are there, and the header CRC once it is whole.
InflateOutcome read_header(Source& source, int& error) {
  FieldReader header(source);
  std::uint32_t value = 0;
  if (const Fetch f = header.take_number(2, value, error); f != Fetch::kOk) return outcome_of(f);
  const auto flags = static_cast<std::uint8_t>(value >> 8);
  if ((value & 0xff) != kMethodDeflate || (flags & kFlagsReserved) != 0) {
    return InflateOutcome::kCorrupt;
  }
  // Time, extra flags and system.
  Fetch fetch = header.skip(6, error);
  if (fetch == Fetch::kOk && (flags & kFlagExtra) != 0) {
    fetch = header.take_number(2, value, error);
    if (fetch == Fetch::kOk) fetch = header.skip(value, error);
  }
  if (fetch == Fetch::kOk && (flags & kFlagName) != 0) fetch = header.skip_text(error);
  if (fetch == Fetch::kOk && (flags & kFlagComment) != 0) fetch = header.skip_text(error);
  if (fetch != Fetch::kOk) return outcome_of(fetch);
  if ((flags & kFlagHeaderCrc) == 0) return InflateOutcome::kComplete;
  const std::uint32_t want = header.crc() & 0xffff;
  if (const Fetch f = header.take_number(2, value, error); f != Fetch::kOk) return outcome_of(f);
  return value == want ? InflateOutcome::kComplete : InflateOutcome::kCorrupt;
}

// Inflates a member's deflate data into `writer`, block by block. kComplete once its last block
// is done; the CRC32 and the length of what it gave are then in the state.
InflateOutcome inflate_data(Source& source, BackgroundWriter& writer, std::size_t block_size,
                            InflateTap* tap, int& error) {
  inflate_state& state = source.state();
  std::uint8_t* const next_in = state.next_in;
  const std::uint32_t avail_in = state.avail_in;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP_NO_HDR;
  state.next_in = next_in;
  state.avail_in = avail_in;
  // A call that fills the output may keep output back: the next call then reads no input.
  bool output_full = false;
  for (;;) {
    if (break_requested()) return InflateOutcome::kInterrupted;
    const Fetch fetch = output_full ? Fetch::kOk : source.refill(error);
    if (fetch == Fetch::kFailed) return InflateOutcome::kReadFailed;
    state.next_out = reinterpret_cast<std::uint8_t*>(writer.block());
    state.avail_out = static_cast<std::uint32_t>(block_size);
    const int status = isal_inflate(&state);
    const std::size_t made = block_size - state.avail_out;
    if (tap != nullptr && made != 0) tap->take(writer.block(), made);
    if (!writer.submit(made, error)) return InflateOutcome::kWriteFailed;
    if (status != ISAL_DECOMP_OK) return InflateOutcome::kCorrupt;
    if (state.block_state == ISAL_BLOCK_FINISH) {
      source.give_back_read_ahead();
      return InflateOutcome::kComplete;
    }
    output_full = state.avail_out == 0;
    if (fetch == Fetch::kEnd && !output_full) return InflateOutcome::kTruncated;
  }
}

// Reads a member's trailer and checks it against what the data gave: the CRC32 as soon as it is
// there, as zlib does, then the length modulo 2^32.
InflateOutcome check_trailer(Source& source, int& error) {
  const inflate_state& state = source.state();
  const std::uint32_t crc = state.crc;
  const std::uint32_t length = state.total_out;
  FieldReader trailer(source);
  std::uint32_t value = 0;
  if (const Fetch f = trailer.take_number(4, value, error); f != Fetch::kOk) return outcome_of(f);
  if (value != crc) return InflateOutcome::kCorrupt;
  if (const Fetch f = trailer.take_number(4, value, error); f != Fetch::kOk) return outcome_of(f);
  return value == length ? InflateOutcome::kComplete : InflateOutcome::kCorrupt;
}

// Decompresses one member after its magic.
InflateOutcome inflate_member(Source& source, BackgroundWriter& writer, std::size_t block_size,
                              InflateTap* tap, int& error) {
  InflateOutcome outcome = read_header(source, error);
  if (outcome == InflateOutcome::kComplete) {
    outcome = inflate_data(source, writer, block_size, tap, error);
  }
  if (outcome == InflateOutcome::kComplete) outcome = check_trailer(source, error);
  return outcome;
}

}  // namespace

InflateOutcome gzip_inflate(int in_fd, int out_fd, std::size_t block_size, int& error,
                            InflateTap* tap) {
  block_size = std::max<std::size_t>(block_size, 2);
  Source source(in_fd, block_size);
  BackgroundWriter writer(out_fd, block_size);
  // Before the writer's blocks, which the tap may still be reading, go back to their lender.
  struct TapDone {
    InflateTap* tap;
    ~TapDone() {
      if (tap != nullptr) tap->done();
    }
  } tap_done{tap};
  for (bool first_member = true;; first_member = false) {
    if (break_requested()) return InflateOutcome::kInterrupted;
    const MemberStart start = take_magic(source, error);
    if (start == MemberStart::kFailed) return InflateOutcome::kReadFailed;
    if (start != MemberStart::kMember) {
      if (first_member) {
        return start == MemberStart::kEnd ? InflateOutcome::kTruncated : InflateOutcome::kNotGzip;
      }
      if (!writer.finish(error)) return InflateOutcome::kWriteFailed;
      return start == MemberStart::kEnd ? InflateOutcome::kComplete
                                        : InflateOutcome::kTrailingGarbage;
    }
    const InflateOutcome outcome = inflate_member(source, writer, block_size, tap, error);
    if (outcome != InflateOutcome::kComplete) return outcome;
  }
}

}  // namespace ketra
