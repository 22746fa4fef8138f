// The names that must reach the disk before what a channel wrote counts: the files written since
// they were last synced, and the directories in which files were made. Collected as the channels
// write, each name once, for whoever puts them on disk.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace ketra {

class WrittenFiles {
 public:
  // The file `path` (as the system is given it) has bytes not yet on disk.
  void add_file(const std::string& path) { files_.insert(path); }
  // The file `path` was made: its directory's entry for it is not yet on disk.
  void add_entry(const std::string& path);
  // Moves every name into `names` (after those it holds): the files, then the directories,
  // whose entries count only for files whose bytes are there.
  void take(std::vector<std::string>& names);
  // Moves the names of `other` into this one.
  void take_from(WrittenFiles& other);

 private:
  std::unordered_set<std::string> files_;
  std::unordered_set<std::string> directories_;
};

}  // namespace ketra
