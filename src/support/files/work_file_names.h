// The names of the files that the handling of the archives uses in the working directory: the
// work files each archive passes through, the run log and the error report.
#pragma once

#include <string_view>

#include "tools/tool_files.h"

namespace ketra {

// The copy of the archive in hand, which gzip.exe unpacks.
inline constexpr std::string_view kArchiveCopy = "ketra.gz";
// The archive's unpacked log, which unix2dos.exe converts.
inline constexpr std::string_view kWorkLog = "ketra";
// The converted log, with CR LF line ends, whose lines go to the day files; unix2dos.exe's own.
inline constexpr std::string_view kConvertedLog = kUnix2dosOutput;
// Where the output of each of the archive's commands is caught before it goes to the run log.
inline constexpr std::string_view kCaptureFile = "ketra.tpm";
// The directories of the work files of the archives worked on further ahead: this stem and the
// slot's number, "ketra.w1" and so on. The first slot's work files are those above.
inline constexpr std::string_view kSlotDirectoryStem = "ketra.w";
// The run log: the start and end of every run and the output of the archives' commands.
inline constexpr std::string_view kRunLog = "ketra.log";
// The error report, which each of its records opens on kErrorReportChannel.
inline constexpr std::string_view kErrorReportName = "ketra.err";

}  // namespace ketra
