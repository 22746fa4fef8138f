// The program's name plate: its name, makers, version, date and home, shown by the banner and
// by --version.
#pragma once

#include <string>
#include <string_view>

namespace ketra {

inline constexpr std::string_view kProgramName = "ketra";
inline constexpr std::string_view kVersionText = "1.0";
inline constexpr std::string_view kAttribution = "Ketra-Entwickler";
inline constexpr std::string_view kReleaseDate = "1. Juni 2006";
inline constexpr std::string_view kHomeAddress = "https://ketra.example.org/";

// The banner's attribution line: the makers, the version and its date (plain ASCII).
inline std::string attribution_line() {
  return std::string(kAttribution) + ", Version " + std::string(kVersionText) + " vom " +
         std::string(kReleaseDate) + ".";
}

}  // namespace ketra
