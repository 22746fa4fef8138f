// The fingerprints file and the fingerprints of the selected archives.
#include "select/fingerprints.h"

#include <string>

#include "support/files/channel.h"
#include "support/files/channel_numbers.h"
#include "support/files/durable_file.h"
#include "support/files/file_fingerprint.h"
#include "support/files/name_resolution.h"
#include "support/files/whole_file.h"
#include "support/errors/error.h"
#include "support/runtime/statement_check.h"

namespace ketra {
namespace {

// `line` (without its LF) as an entry, when it has the form of fingerprint_line: the fingerprint
// ends at the third blank, the name is the rest up to the final CR.
bool parse_line(std::string_view line, FingerprintEntry& entry) {
  if (line.empty() || line.back() != '\r') return false;
  line.remove_suffix(1);
  std::size_t blank = 0;
  for (int i = 0; i < 3; ++i) {
    blank = line.find(' ', i == 0 ? 0 : blank + 1);
    if (blank == std::string_view::npos) return false;
  }
  const std::string_view fingerprint = line.substr(0, blank);
  if (!is_fingerprint(fingerprint)) return false;
  entry.fingerprint.assign(fingerprint);
  entry.name.assign(line.substr(blank + 1));
  return true;
}

}  // namespace

Text fingerprint_line(std::string_view fingerprint, std::string_view name) {
  Text line;
  line.reserve(fingerprint.size() + name.size() + 3);
  line.append(fingerprint).append(" ").append(name).append(kLineEnd);
  return line;
}

FingerprintsFileContents parse_fingerprints(std::string_view bytes) {
  FingerprintsFileContents contents;
  contents.length = static_cast<std::int64_t>(bytes.size());
  FingerprintEntry entry;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    statement_check();
    if (parse_line(bytes.substr(start, end - start), entry)) contents.entries.push_back(entry);
  }
  contents.complete_length = static_cast<std::int64_t>(start);
  return contents;
}

FingerprintsFileContents read_fingerprints_file() {
  statement_check();
  std::string bytes;
  read_whole_file(kFingerprintsFile, bytes);
  return parse_fingerprints(bytes);
}

FingerprintsAppender::FingerprintsAppender(const FingerprintsFileContents& contents)
    : complete_length_(contents.complete_length), cut_(contents.length == contents.complete_length) {}

void FingerprintsAppender::append(std::string_view fingerprint, std::string_view name) {
  statement_check();
  if (!cut_) {
    // A line cut short (a kill, a full disk) must not run into the next one. The file was
    // read a moment ago: one gone since (53) or a link put in its place (75) ends the run.
    if (!cut_to_length(system_path(kFingerprintsFile), complete_length_, CutSync::kLeft)) {
      raise_system_error(kErrDeviceIo, kFingerprintsFile);
    }
    cut_ = true;
  }
  if (!open_) {
    channel_open(kFingerprintsChannel, kFingerprintsFile, "A");
    open_ = true;
  }
  statement_check();
  channel_print(kFingerprintsChannel, {fingerprint, " ", name}, LineEnd::kYes);
  complete_length_ += static_cast<std::int64_t>(fingerprint.size() + name.size() + 3);
}

void FingerprintsAppender::close() {
  statement_check();
  if (!open_) return;
  open_ = false;
  channel_close(kFingerprintsChannel);
}

void SelectedFingerprints::keep(std::string_view name, std::string_view fingerprint) {
  by_name_.try_emplace(Text(name), Text(fingerprint));
}

Text SelectedFingerprints::line_of(std::string_view name) const {
  const auto found = by_name_.find(Text(name));
  if (found == by_name_.end()) return Text();
  return fingerprint_line(found->second, name);
}

void SelectedFingerprints::clear() {
  by_name_.clear();
  complete_length_ = 0;
}

}  // namespace ketra
