// What a thread of the program works for: the name by which the call hook (call_hook.h) can
// refuse a worker its thread, so that the work runs in the caller instead.
#pragma once

namespace ketra {

enum class ThreadRole {
  kNone,              // a worker that the hook is never asked about
  kLines,             // the line loop's cutter and line workers
  kRecorder,          // the worker that records archives behind the run
  kJournalSyncer,     // the worker that puts the journal's notes on disk ahead of the writes
  kBackgroundWriter,  // the writer of the blocks of gzip.exe and unix2dos.exe
};

}  // namespace ketra
