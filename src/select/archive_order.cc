// Ordering the archives by date.
#include "select/archive_order.h"

#include <algorithm>
#include <vector>

#include "support/files/file_fingerprint.h"
#include "support/runtime/statement_check.h"

namespace ketra {

Text date_key(std::string_view name) {
  Text key =
      text_concat(text_concat(text_mid(name, 9, 4), text_mid(name, 7, 2)), text_mid(name, 5, 2));
  // Filling a short name's key to full length lets the strip step give the whole name back.
  key.resize(kDateKeyLength, ' ');
  return key;
}

Text keyed_name(std::string_view name) { return text_concat(date_key(name), name); }

bool carries_date(std::string_view name) {
  if (name.size() < 12) return false;
  const std::string_view date = name.substr(4, 8);
  for (const char c : date) {
    if (c < '0' || c > '9') return false;
  }
  const int day = (date[0] - '0') * 10 + (date[1] - '0');
  const int month = (date[2] - '0') * 10 + (date[3] - '0');
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

Text order_key(std::string_view log_directory, std::string_view name) {
  if (carries_date(name)) return date_key(name);
  Text stamp = modification_stamp(Text(log_directory).append(name));
  return stamp.empty() ? date_key(name) : stamp;
}

void order_archives(ArchiveList& list, std::string_view log_directory) {
  statement_check();
  // Each archive keyed as it waits to be ordered: its key, then its name; the key's length is
  // kept, since a key from the modification time is longer than one from the name.
  struct Keyed {
    Text text;
    std::size_t key_length;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list.size());
  for (const Text& name : list) {
    statement_check();
    Text key = order_key(log_directory, name);
    const std::size_t key_length = key.size();
    keyed.push_back({key.append(name), key_length});
  }
  // Two keyed texts can be the same bytes with the key cut elsewhere; their whole names decide.
  // Each comparison is a pass of the sort's loops, so a break takes effect within it too.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    statement_check();
    const int order = text_compare(a.text, b.text);
    if (order != 0) return order < 0;
    return a.text.compare(a.key_length, Text::npos, b.text, b.key_length, Text::npos) < 0;
  });
  for (std::size_t index = 0; index < keyed.size(); ++index) {
    statement_check();
    list[index].assign(keyed[index].text, keyed[index].key_length);
  }
}

}  // namespace ketra
