// Name resolution: a file name as the program spells it turned into the full upper-case name that
// identifies a file among the open channels, and into the path that the system is given.
#pragma once

#include <string>
#include <string_view>

#include "support/text/text.h"

namespace ketra {

// Name resolution: the full name in upper case that identifies a file among the open channels
// ("C:", then "\" and each component, "." and ".." resolved). Error 68 for a drive other than C,
// 64 for a forbidden character, ".." above the root or more than 4,096 characters; `wildcards`
// allows * and ? in the last component.
Text resolve_name(std::string_view name, bool wildcards, Here where = Here::current());
// The path that the system is given for a program file name: "\" turned into "/", "C:" at the
// start meaning the root. Error 68 for any other drive.
std::string system_path(std::string_view name, Here where = Here::current());

}  // namespace ketra
