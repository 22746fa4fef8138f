// Inflate throughput in process: zlib's inflate, ISA-L's isal_inflate (and libdeflate's
// whole-buffer call where it is built in) over the archives of a generated corpus, each streamed
// through 1 MB buffers as gzip_inflate does, plus gzip_inflate itself writing to /dev/null.
// Usage: inflate_bench [DAYS] [BYTES_PER_DAY] [WORK_DIR]
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>
#include <zlib.h>

#if defined(KETRA_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "corpus/log_corpus.h"
#include "tools/gzip_tool.h"

namespace fs = std::filesystem;

namespace {

// Size of both the input and the output buffer, which best_pass allocates; it must fit the 32-bit
// counters of the decoder states.
constexpr std::size_t kBlock = std::size_t{1} << 20;
// Each decoder goes over the corpus this many times; the best pass counts.
constexpr int kPasses = 3;

// Streams the archive at `path` through `in` and `out`; returns the bytes decompressed, or -1
// when the data do not decompress.
using Decoder = std::function<long long(int fd, char* in, char* out)>;

// Alternates between refilling the input and inflating into the same output buffer, whose contents
// are overwritten each round, since only the number of bytes matters.
long long zlib_decode(int fd, char* in, char* out) {
  z_stream stream{};
  // 15 selects the largest window, 32 KiB, and adding 16 makes zlib expect a gzip header and
  // trailer.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return -1;
  long long total = 0;
  int status = Z_OK;
  for (;;) {
    // Refills only when the input is used up; reading earlier would overwrite bytes not yet
    // decoded.
    if (stream.avail_in == 0) {
      const ssize_t got = read(fd, in, kBlock);
      if (got <= 0) break;
      stream.next_in = reinterpret_cast<Bytef*>(in);
      stream.avail_in = static_cast<uInt>(got);
    }
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = static_cast<uInt>(kBlock);
    status = inflate(&stream, Z_NO_FLUSH);
    // What inflate left free in the buffer is subtracted from its size, which gives the bytes
    // produced in this round.
    total += static_cast<long long>(kBlock - stream.avail_out);
    if (status == Z_STREAM_END) {
      if (stream.avail_in == 0) break;
      // Input left after the end of a member is taken as the start of another one. The reset keeps
      // next_in and avail_in, so decoding goes on from there.
      inflateReset(&stream);
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      // Z_BUF_ERROR does not come here, as it only means that no progress was possible with the
      // present buffers. Leaving by break still reaches inflateEnd, which frees zlib's memory.
      total = -1;
      break;
    }
  }
  inflateEnd(&stream);
  return total;
}

long long isal_decode(int fd, char* in, char* out) {
  // The state embeds its tables and buffers and is large, so it lives on the heap; the unique_ptr
  // also frees it on the early return below.
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  // Set after the init call, which clears it; it makes the decoder handle the gzip header and
  // trailer and verify the checksum.
  state->crc_flag = ISAL_GZIP;
  long long total = 0;
  for (;;) {
    if (state->avail_in == 0) {
      const ssize_t got = read(fd, in, kBlock);
      if (got <= 0) break;
      state->next_in = reinterpret_cast<std::uint8_t*>(in);
      state->avail_in = static_cast<std::uint32_t>(got);
    }
    state->next_out = reinterpret_cast<std::uint8_t*>(out);
    state->avail_out = static_cast<std::uint32_t>(kBlock);
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) return -1;
    total += static_cast<long long>(kBlock - state->avail_out);
    if (state->block_state == ISAL_BLOCK_FINISH) {
      if (state->avail_in == 0) break;
      // The remaining input belongs to a following member. Its position, its length and the gzip
      // flag are set again after the reset, so decoding resumes there whatever the reset clears.
      std::uint8_t* const next = state->next_in;
      const std::uint32_t avail = state->avail_in;
      isal_inflate_reset(state.get());
      state->crc_flag = ISAL_GZIP;
      state->next_in = next;
      state->avail_in = avail;
    }
  }
  return total;
}

#if defined(KETRA_HAVE_LIBDEFLATE)
// libdeflate has no streaming call: the whole archive and the whole log are held in memory.
long long libdeflate_decode(int fd, char*, char*) {
  std::string archive;
  char block[1 << 16];
  for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) archive.append(block, got);
  libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
  // A gzip member ends with its uncompressed size modulo 2^32, low byte first: 00 36 6E 01 gives
  // 0x016E3600 = 24,000,000. This sizes the output for an archive of one member, as write_corpus
  // makes them. The top byte is widened before its shift to keep it out of the sign bit of an int.
  const std::size_t isize = static_cast<unsigned char>(archive[archive.size() - 4]) |
                            static_cast<unsigned char>(archive[archive.size() - 3]) << 8 |
                            static_cast<unsigned char>(archive[archive.size() - 2]) << 16 |
                            static_cast<std::size_t>(archive[archive.size() - 1] & 0xff) << 24;
  // Left uninitialised, so no time goes into zeroing memory that the decoder fills.
  const auto log = std::make_unique_for_overwrite<char[]>(isize);
  std::size_t got = 0;
  const libdeflate_result result = libdeflate_gzip_decompress(
      decompressor, archive.data(), archive.size(), log.get(), isize, &got);
  libdeflate_free_decompressor(decompressor);
  return result == LIBDEFLATE_SUCCESS ? static_cast<long long>(got) : -1;
}
#endif

// Ignores the two buffers, which are there only to fit Decoder. It returns 0 on success instead of
// a byte count, which is enough because best_pass tests only for a negative result.
long long gzip_inflate_decode(int fd, char*, char*) {
  // Opened and closed once per archive, within the measured time.
  const int null_fd = open("/dev/null", O_WRONLY);
  int error = 0;
  const ketra::InflateOutcome outcome =
      ketra::gzip_inflate(fd, null_fd, ketra::kGzipBlockSize, error);
  close(null_fd);
  return outcome == ketra::InflateOutcome::kComplete ? 0 : -1;
}

// Seconds of the best pass of `decode` over every archive; false in `ok` on a failure.
double best_pass(const std::vector<fs::path>& archives, const Decoder& decode, bool& ok) {
  // Both buffers are allocated before the clock starts and shared by all archives and passes.
  const auto in = std::make_unique_for_overwrite<char[]>(kBlock);
  const auto out = std::make_unique_for_overwrite<char[]>(kBlock);
  double best = 1e300;
  for (int pass = 0; pass < kPasses; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& archive : archives) {
      const int fd = open(archive.c_str(), O_RDONLY);
      // Only ever clears ok, so the caller must set it to true first. After a failure the
      // remaining archives and passes still run.
      if (fd < 0 || decode(fd, in.get(), out.get()) < 0) ok = false;
      if (fd >= 0) close(fd);
    }
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

constexpr char kUsage[] =
    "usage: inflate_bench [DAYS] [BYTES_PER_DAY] [WORK_DIR]\n"
    "Generates DAYS (default 30) archives of BYTES_PER_DAY (default 24000000) bytes of log in\n"
    "WORK_DIR (default TMPDIR/ketra-inflate-bench, emptied first) and prints the inflate\n"
    "throughput of each library over them.\n";

int main(int argc, char** argv) {
  ketra_bench::Arguments arguments(argc, argv, kUsage);
  const int days = static_cast<int>(arguments.number(0, 30, 1, 100'000));
  const auto bytes_per_day = static_cast<std::uint64_t>(arguments.number(1, 24'000'000));
  const fs::path work = arguments.path(2, fs::temp_directory_path() / "ketra-inflate-bench");
  arguments.check_none_left();
  // Deletes everything in WORK_DIR, since every entry found there later is taken for an archive;
  // leftovers would be decoded without being counted in log_mb.
  fs::remove_all(work);
  const double log_mb = ketra_corpus::write_bench_corpus(
      work, days, bytes_per_day, fs::path(KETRA_DATA_DIR) / "access-2015-05.log");
  std::vector<fs::path> archives;
  for (const auto& entry : fs::directory_iterator(work)) archives.push_back(entry.path());
  // Directory order is unspecified; sorting fixes it by name, which begins with the day and so is
  // not chronological across months.
  std::sort(archives.begin(), archives.end());

  struct Entry {
    const char* name;
    Decoder decode;
  };
  std::vector<Entry> entries = {{"zlib inflate", zlib_decode}, {"ISA-L isal_inflate", isal_decode}};
#if defined(KETRA_HAVE_LIBDEFLATE)
  entries.push_back({"libdeflate (whole buffer)", libdeflate_decode});
#endif
  entries.push_back({"gzip_inflate to /dev/null", gzip_inflate_decode});

  std::printf("log: %.1f MB in %zu archives, best of %d passes\n", log_mb, archives.size(),
              kPasses);
  bool all_ok = true;
  for (const Entry& entry : entries) {
    bool ok = true;
    // Rates count uncompressed log: 720 MB decoded in 2 s prints as 360 MB/s.
    const double seconds = best_pass(archives, entry.decode, ok);
    std::printf("%-28s %6.3f s %6.0f MB/s%s\n", entry.name, seconds, log_mb / seconds,
                ok ? "" : "  FAILED");
    // One failing decoder does not stop the others, but it makes the exit status 1.
    all_ok = all_ok && ok;
  }
  fs::remove_all(work);
  return all_ok ? 0 : 1;
}
