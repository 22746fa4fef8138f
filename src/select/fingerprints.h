// The fingerprints file ketra.fpr, which tells the archives recorded in the ledger by their
// content: one line "FINGERPRINT NAME" and CR LF for each, read once for a run's selection;
// and the fingerprints of the archives selected for the run, kept for the lines that record them.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/text/text.h"

namespace ketra {

inline constexpr std::string_view kFingerprintsFile = "ketra.fpr";

// The line of ketra.fpr for the archive `name` with `fingerprint` (file_fingerprint's form): the
// fingerprint, a blank, the name as the ledger holds it, CR LF.
Text fingerprint_line(std::string_view fingerprint, std::string_view name);

// One valid line of ketra.fpr.
struct FingerprintEntry {
  Text fingerprint;
  Text name;
};

// ketra.fpr as it stands: its valid lines in file order, and how many of its bytes are complete
// lines. A line that does not have the form of fingerprint_line is passed over; so is a last line
// without its LF, and with it a last-byte end mark.
struct FingerprintsFileContents {
  std::vector<FingerprintEntry> entries;
  std::int64_t complete_length = 0;  // the bytes up to and including the last LF
  std::int64_t length = 0;           // every byte; 0 for a missing file
};

// The contents of `bytes` read as ketra.fpr.
FingerprintsFileContents parse_fingerprints(std::string_view bytes);
// Reads ketra.fpr whole; a missing file holds nothing. Read failures raise their error.
FingerprintsFileContents read_fingerprints_file();

// Appends lines to ketra.fpr in the order given: an incomplete last line is cut off first, a
// missing file is created. Holds its channel open from the first line until close, or until the
// end of the run closes every channel.
class FingerprintsAppender {
 public:
  // `contents` as read_fingerprints_file gave it, before any line was appended since.
  explicit FingerprintsAppender(const FingerprintsFileContents& contents);

  void append(std::string_view fingerprint, std::string_view name);
  // Writes what waits and closes the file; errors of the channel (61, 57, ...) end the run.
  void close();
  // The length of ketra.fpr's complete lines now: where the next line will begin.
  std::int64_t complete_length() const { return complete_length_; }

 private:
  std::int64_t complete_length_;
  bool cut_ = false;
  bool open_ = false;
};

// The fingerprint of each archive selected for the run, taken from its bytes as listed, for the
// line that records it in ketra.fpr before its ledger line.
class SelectedFingerprints {
 public:
  void keep(std::string_view name, std::string_view fingerprint);
  // The ketra.fpr line (fingerprint_line) for the selected archive `name`; empty when it had no
  // fingerprint (it could not be read at the selection), so that nothing is to be written.
  Text line_of(std::string_view name) const;
  // Where ketra.fpr's complete lines end once the selection is done; bytes after it are an
  // incomplete last line, to be cut before the first line of the run is appended.
  std::int64_t complete_length() const { return complete_length_; }
  void set_complete_length(std::int64_t length) { complete_length_ = length; }
  void clear();

 private:
  std::unordered_map<Text, Text> by_name_;
  std::int64_t complete_length_ = 0;
};

}  // namespace ketra
