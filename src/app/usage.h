// The program's own options, --help and --version: answered before a run starts, touching no
// file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ketra {

// When an argument starts with "--" (no file mask does): writes the usage text when the only
// argument is "--help", the version line when it is "--version", and otherwise a message
// naming the option; returns the exit status (0, or 2 for the message). Without such an
// argument writes nothing and returns nothing.
std::optional<int> answer_program_option(const std::vector<std::string>& arguments);

// Writes the version line: the program's makers, its version and its date.
void print_version_line();

}  // namespace ketra
