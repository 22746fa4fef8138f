// Collecting the names to put on disk.
#include "support/files/written_files.h"

#include "support/files/durable_file.h"

namespace ketra {

void WrittenFiles::add_entry(const std::string& path) { directories_.insert(directory_of(path)); }

void WrittenFiles::take(std::vector<std::string>& names) {
  for (auto* taken : {&files_, &directories_}) {
    names.insert(names.end(), taken->begin(), taken->end());
    taken->clear();
  }
}

void WrittenFiles::take_from(WrittenFiles& other) {
  // merge leaves behind the names that this set already has: with "a" in both, "a" stays in
  // `other`. The clears below drop those, so that `other` ends empty.
  files_.merge(other.files_);
  directories_.merge(other.directories_);
  other.files_.clear();
  other.directories_.clear();
}

}  // namespace ketra
