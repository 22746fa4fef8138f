// The endings of a run: messages, exit statuses, the channels written at every ending, and the
// error text table.
#include "support/runtime/ending.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "run_util.h"
#include "support/files/channel.h"
#include "support/console/console.h"
#include "support/text/text.h"

namespace ketra {
namespace {

using ketra_test::mask_code_locations;
using ketra_test::run_in_child;

// The body runs in a child process because run_program ends in an exit status, which the child
// hands back with its output. The message is set off by an empty line after the text already
// printed. The address depends on where the call stands in the source, so it is masked before
// comparing.
TEST(Ending, FailureOfATextOperationEndsWithItsMessageAndStatus1) {
  const auto result = run_in_child([] {
    return run_program([] {
      console_print({"vorher"});
      text_mid("abc", 0);
    });
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(mask_code_locations(result.output),
            "vorher\r\n\r\nUnzul\x84ssiger Funktionsaufruf in Zeile Keine Zeilennummer in "
            "Modul KETRA    an Adresse XXXX:XXXX\r\n");
}

TEST(Ending, CodeLocationNamesTheCallSite) {
  const auto result = run_in_child([] { return run_program([] { text_left("abc", -1); }); });
  // The output is left unmasked here, since the address itself is checked. Five characters cover
  // the first group and its colon; the second group would differ, because this line is not the
  // line of the failing call.
  const std::string here = code_location(std::source_location::current());
  // Same file, so the first group matches; the line is that of the call above.
  EXPECT_NE(result.output.find(" an Adresse " + here.substr(0, 5)), std::string::npos)
      << result.output;
}

// A stop puts two line breaks before its message where a failure puts one, and ends with status 2.
// A normal end writes nothing at all.
TEST(Ending, StopAndNormalEnd) {
  const auto stop = run_in_child([] {
    return run_program([] {
      console_print({"Meldung"});
      program_stop();
    });
  });
  EXPECT_EQ(stop.status, 2);
  EXPECT_EQ(mask_code_locations(stop.output),
            "Meldung\r\n\r\n\r\nSTOP in Zeile Keine Zeilennummer in Modul KETRA    an Adresse "
            "XXXX:XXXX\r\n");

  const auto normal = run_in_child([] { return run_program([] { program_end(); }); });
  EXPECT_EQ(normal.status, 0);
  EXPECT_EQ(normal.output, "");
}

TEST(Ending, BreakWritesItsMarkAtTheCursor) {
  const auto result = run_in_child([] {
    return run_program([] {
      // Without a line end the cursor stays behind the date, so the mark must follow on the same
      // line, and no line break comes after it.
      console_print({"20150517"}, LineEnd::kNo);
      throw BreakEnding{};
    });
  });
  EXPECT_EQ(result.status, 130);
  EXPECT_EQ(result.output, "20150517*Unterbrochen*");
}

// The body that run_ending_body runs in the child.
void (*g_ending_body)() = nullptr;
// Takes no argument, so the body comes through g_ending_body, which has to be set before the child
// is started.
int run_ending_body() { return run_program(g_ending_body); }

// Leaves bytes waiting in an open channel on kept.txt.
void open_kept_channel() {
  // Channel 2 leaves number 1 free for the cases that also open a channel on /dev/full. The
  // channel is not closed here, so writing its bytes is left to the ending.
  channel_open(2, "kept.txt", "A");
  channel_print(2, {"kept"}, LineEnd::kYes);
}

// Whichever way the run ends, the bytes waiting in an open channel reach their file, and a
// channel that cannot be written turns only a normal end into a failure.
TEST(Ending, EveryEndingWritesTheOpenChannels) {
  // The statuses have a rank. A failure's 1, a stop's 2 and a break's 130 stand whatever else
  // happened; a normal end gives 0, or 3 with an archive left, and a channel that cannot be
  // written turns either into 1.
  struct Case {
    const char* what;
    void (*body)();
    int status;
  } cases[] = {
      {"end", [] { open_kept_channel(); program_end(); }, 0},
      {"return", [] { open_kept_channel(); }, 0},
      {"stop", [] { open_kept_channel(); program_stop(); }, 2},
      {"failure", [] { open_kept_channel(); text_mid("abc", 0); }, 1},
      {"break", [] { open_kept_channel(); throw BreakEnding{}; }, 130},
      // Archives left unhandled make a normal end status 3, and only a normal end.
      {"end, archive left",
       [] {
         open_kept_channel();
         // The body simply returns after this, which counts as a normal end just as program_end
         // does.
         note_archive_left_unhandled();
       },
       3},
      {"stop, archive left",
       [] {
         open_kept_channel();
         note_archive_left_unhandled();
         program_stop();
       },
       2},
      {"failure, archive left",
       [] {
         open_kept_channel();
         note_archive_left_unhandled();
         text_mid("abc", 0);
       },
       1},
      {"end, archive left, disk full",
       [] {
         // Linux refuses every write to /dev/full with ENOSPC. This channel is opened before the
         // one on kept.txt, whose bytes must still arrive, so one failed channel may not keep the
         // others from being written.
         channel_open(1, "/dev/full", "A");
         channel_print(1, {"lost"}, LineEnd::kYes);
         open_kept_channel();
         note_archive_left_unhandled();
         program_end();
       },
       1},
      {"end, disk full",
       [] {
         channel_open(1, "/dev/full", "A");
         channel_print(1, {"lost"}, LineEnd::kYes);
         open_kept_channel();
         program_end();
       },
       1},
      {"stop, disk full",
       [] {
         channel_open(1, "/dev/full", "A");
         channel_print(1, {"lost"}, LineEnd::kYes);
         open_kept_channel();
         // The status 2 also shows that printing to the full device did not fail at once: the
         // bytes waited, and the stop was reached.
         program_stop();
       },
       2},
  };
  for (const auto& c : cases) {
    // A new directory for each case, since mode "A" would add to the kept.txt of the case before
    // and the comparison with a single line would fail.
    ketra_test::ScopedTempDir dir;
    g_ending_body = c.body;
    const auto result = run_in_child(run_ending_body);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(ketra_test::read_file("kept.txt"), "kept\r\n") << c.what;
  }
}

TEST(Ending, ChannelThatCannotBeWrittenAtTheEndIsReported) {
  g_ending_body = [] {
    channel_open(1, "/dev/full", "A");
    channel_print(1, {"lost"}, LineEnd::kYes);
    // The failure arises only after the body has asked for a normal end, yet it is reported in the
    // same form as one raised in the body.
    program_end();
  };
  const auto result = run_in_child(run_ending_body);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(mask_code_locations(result.output),
            "\r\nDiskette/Festplatte voll in Zeile Keine Zeilennummer in Modul KETRA    an "
            "Adresse XXXX:XXXX\r\n");
}

// A failure that a system call caused is named on standard error, one line after its
// termination message, which stays as it was; a rollback's failure after the ending's, each
// after its own message. A failure of the program's own rules names nothing.
TEST(Ending, CauseOfAFailureFollowsItsMessageOnStandardError) {
  struct Case {
    const char* what;
    void (*body)();
    std::string console;
    std::string error;
  } cases[] = {
      {"no system call", [] { text_mid("abc", 0); },
       "\r\nUnzul\x84ssiger Funktionsaufruf in Zeile Keine Zeilennummer in Modul KETRA    an "
       "Adresse XXXX:XXXX\r\n",
       ""},
      {"a write",
       [] {
         // raise_system_error is given no errno, so the value is set right before the call, where
         // no other library call can change it. The expected text is the one for EIO.
         errno = EIO;
         raise_system_error(kErrDeviceIo, "20150517.dls");
       },
       "\r\nGer\x84te-E/A-Fehler in Zeile Keine Zeilennummer in Modul KETRA    an Adresse "
       "XXXX:XXXX\r\n",
       "ketra: 20150517.dls: Input/output error\n"},
      {"a rollback that fails after a failure",
       [] {
         // The failure that came first travels as an exception pointer and the rollback's own
         // failure as a plain value. Both messages and both causes must come out in that order,
         // a.dls before ketra.jnl.
         throw RollbackFailure{
             std::make_exception_ptr(Failure{kErrDiskFull, Here::current(), {"a.dls", ENOSPC}}),
             Failure{kErrPermissionDenied, Here::current(), {"ketra.jnl", EROFS}}};
       },
       "\r\nDiskette/Festplatte voll in Zeile Keine Zeilennummer in Modul KETRA    an Adresse "
       "XXXX:XXXX\r\n\r\nZugriff nicht gestattet in Zeile Keine Zeilennummer in Modul KETRA    "
       "an Adresse XXXX:XXXX\r\n",
       "ketra: a.dls: No space left on device\nketra: ketra.jnl: Read-only file system\n"},
      {"a channel written at the end",
       [] {
         channel_open(1, "/dev/full", "A");
         channel_print(1, {"lost"}, LineEnd::kYes);
         program_end();
       },
       "\r\nDiskette/Festplatte voll in Zeile Keine Zeilennummer in Modul KETRA    an Adresse "
       "XXXX:XXXX\r\n",
       "ketra: /dev/full: No space left on device\n"},
  };
  for (const Case& c : cases) {
    // Standard error gets a pipe of its own, so a cause that strayed into the console output, or a
    // message that strayed the other way, would be noticed.
    const auto result = ketra_test::run_child({.body =
                                                   [&c] {
                                                     // The expected causes are the system's English
                                                     // texts, so the locale is fixed. Setting it in the
                                                     // child leaves the test process as it was.
                                                     setenv("LC_ALL", "C", 1);
                                                     return run_program(c.body);
                                                   },
                                               .error = ketra_test::Stream::kErrorPipe});
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(mask_code_locations(result.output), c.console) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
  }
}

// Some literals are split because a hex escape takes in every hex digit that follows: in
// "\x94ffnet" both f's would become part of the number. The b after \x9A and the e after \xE1 need
// the same care.
TEST(ErrorTexts, TableInCodePage850) {
  EXPECT_EQ(error_text(53), "Datei nicht gefunden");
  EXPECT_EQ(error_text(55), "Datei bereits ge\x94" "ffnet");
  EXPECT_EQ(error_text(6), "\x9A" "berlauf");
  EXPECT_EQ(error_text(9), "Index au\xE1" "erhalb des Bereichs");
  EXPECT_EQ(error_text(69), "\x9A" "berlauf des Kommunikationspuffers");
  // 200 and 0 have no text of their own and share the fallback, so a lookup outside the table
  // still gives something to print.
  EXPECT_EQ(error_text(200), "Fehler kann nicht ausgegeben werden");
  EXPECT_EQ(error_text(0), "Fehler kann nicht ausgegeben werden");
}

}  // namespace
}  // namespace ketra
