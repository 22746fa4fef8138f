// The program's own options (-h/--help, -V/--version, "--"): read before a run starts and,
// when one is given, answered without touching a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ketra {

// What the arguments ask for: either an answer that ends the program at once, or a run with
// the mask words.
struct ProgramCall {
  // Set when an option was given: it has been answered, and this is the exit status (0 for
  // -h, --help, -V and --version, 2 for any other option).
  std::optional<int> answered_status;
  // The mask words of the run: every argument that is not an option, and every one after "--".
  std::vector<std::string> mask_words;
};

// Reads the arguments. An argument that starts with "-" and stands before any "--" is an
// option; the first one decides, wherever it stands. -h and --help write the usage text, -V
// and --version the version lines, to standard output; any other option (a lone "-", a bundle
// such as "-hV", a word the program does not know) a message naming it to standard error.
// These texts are written in the locale's character set with LF line ends.
ProgramCall read_program_call(const std::vector<std::string>& arguments);

// The usage text that -h and --help write, in code page 850 with LF line ends, as a locale that
// does not name UTF-8 shows it: the one definition of the text.
std::string usage_text();

}  // namespace ketra
