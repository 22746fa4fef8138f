// The channel number of each of the program's files: one table, so that no two files that can be
// open at once share a number.
#pragma once

namespace ketra {

inline constexpr int kPathChannel = 1;          // ketra.pfd, read once at the start
inline constexpr int kListingChannel = 1;       // ketra.tmp, after the path file is closed
inline constexpr int kConvertedLogChannel = 3;  // unix2dos.out, input
inline constexpr int kDayFileChannel = 4;       // the current day file, open across lines
inline constexpr int kLedgerChannel = 5;        // ketra.shn
inline constexpr int kRunLogChannel = 6;        // ketra.log
inline constexpr int kFingerprintsChannel = 7;  // ketra.fpr, appended to while selecting
inline constexpr int kErrorReportChannel = 8;   // ketra.err
inline constexpr int kWorkLogChannel = 9;       // ketra, for its existence and size

}  // namespace ketra
