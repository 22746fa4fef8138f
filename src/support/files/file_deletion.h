// Deleting files by a name that may hold wildcards, as the program's KILL statement does.
#pragma once

#include <string_view>

#include "support/text/text.h"

namespace ketra {

// Deletes the regular files that match `name`: wildcards * and ? in its last component match
// without regard to case, a name without them is taken as spelt. In name order; error 53 when
// none matches, 55 at one open on a channel (those before stay deleted), 75 when refused.
void delete_file(std::string_view name, Here where = Here::current());

}  // namespace ketra
