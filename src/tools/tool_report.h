// The messages of the built-in commands and tools, as command-line tools print them.
#pragma once

#include <string>
#include <string_view>

namespace ketra {

// The line end of every text the built-in commands write.
inline constexpr std::string_view kCommandLineEnd = "\r\n";

// Appends "TOOL: NAME: TEXT" and CR LF to `console`.
inline void tool_report(std::string& console, std::string_view tool, std::string_view name,
                        std::string_view text) {
  console.append(tool).append(": ").append(name).append(": ").append(text).append(kCommandLineEnd);
}

}  // namespace ketra
