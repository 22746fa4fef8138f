// The names of the day files: what a day key becomes as a file name of the working directory,
// and whether a name is one that a day key can give. One rule serves both, so that what the run
// writes and what a journal replay trusts cannot drift apart.
#pragma once

#include <string_view>

#include "support/text/text.h"

namespace ketra {

inline constexpr std::string_view kDayFileSuffix = ".dls";

// The file name of the day file of `day_key`: the key with every control byte and every one of
// " * + , / : ; < = > ? [ \ ] | written as "_", and so a first byte "-", "." or blank, then
// ".dls". Always a plain, visible name in the current directory.
Text day_file_name(std::string_view day_key);

// Whether `name` is one that day_file_name gives for some non-empty day key: it ends in ".dls",
// and what comes before is not empty, holds no byte that the rule writes as "_", and does not
// start with "-", "." or a blank.
bool is_day_file_name(std::string_view name);

}  // namespace ketra
