// The program's name plate: its makers, version and home, shown by the banner and --version.
#pragma once

#include <string_view>

namespace ketra {

inline constexpr std::string_view kVersionText = "1.0";
inline constexpr std::string_view kAttribution = "Ketra-Entwickler";
inline constexpr std::string_view kHomeAddress = "https://ketra.example.org/";

}  // namespace ketra
