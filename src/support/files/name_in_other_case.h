// A file of the current directory found by its name without regard to letter case, for the one
// file that people are told to create under an upper-case name.
#pragma once

#include <string_view>

#include "support/text/text.h"

namespace ketra {

// `name` when a file of that exact name exists in the current directory (of any kind) or when no
// single other one matches; otherwise the name of the one regular file whose name differs from
// `name` in letter case alone (a to z). Two or more such files leave `name`, as if none were
// there: the program does not guess which of them is meant. A directory that cannot be read
// finds none.
Text name_in_other_case(std::string_view name);

}  // namespace ketra
