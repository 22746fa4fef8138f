// The journal on a real disk: what a note writes, when it reaches the disk, how a replay and a
// rollback put files back, and how guarded channels note their files.
#include "record/journal.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "failure_util.h"
#include "journal_util.h"
#include "fault/fault_seam.h"
#include "record/archive_transactions.h"
#include "record/replay.h"
#include "run_util.h"
#include "support/files/channel.h"
#include "support/runtime/ending.h"
#include "support/text/text.h"

namespace ketra {
namespace {

using ketra_test::error_of;
using ketra_test::read_file;
using ketra_test::write_file;
namespace fs = std::filesystem;

// The ledger line of an entry has to carry this very name; an entry that names another file there
// is not taken as one.
constexpr const char* kLedger = "ketra.shn";

using JournalTest = ketra_test::JournalFixture;

TEST_F(JournalTest, NotesWriteTheArchiveTheLedgerAndEachFileOnce) {
  // Nine bytes, of which the last is the end mark. The journal notes 8, so a rollback to that
  // length keeps old.gz and its line end.
  write_file(kLedger, "old.gz\r\n\x1A");
  Journal journal{kLedger};
  journal.begin_archive("new.gz");
  EXPECT_FALSE(fs::exists("ketra.jnl")) << "nothing is written before the first note";
  journal.note_file("20150517.dls", 120);
  journal.note_file("ketra.err", 0);
  // The second length for the same file must not replace the first: 120 is what the file held
  // before the archive wrote to it, and cutting to 500 would leave part of the archive's bytes in
  // place.
  journal.note_file("20150517.dls", 500);
  EXPECT_EQ(read_file("ketra.jnl"),
            "new.gz\r\n8 ketra.shn\r\n0 ketra.fpr\r\n120 20150517.dls\r\n0 ketra.err\r\n")
      << "the ledger's end mark is left out, a missing ketra.fpr noted as empty, a file is noted "
         "once";
  // The order that recording keeps: the archive is handed over, its ledger line is reported as
  // written, and then the commit empties the journal.
  journal.hand_over(0);
  journal.note_recorded();
  journal.commit();
  EXPECT_EQ(read_file("ketra.jnl"), "");
  EXPECT_FALSE(journal.archive_in_hand());

  // Notes with no archive in hand write nothing; an archive without notes gets its head before
  // its ledger line.
  journal.note_file("20150518.dls", 7);
  EXPECT_EQ(read_file("ketra.jnl"), "");
  journal.begin_archive("empty.gz");
  journal.hand_over(0);
  // The ledger is still noted at 8 because the test wrote no line for new.gz into it: the length
  // comes from the file itself, not from the archives reported as recorded.
  EXPECT_EQ(read_file("ketra.jnl"), "empty.gz\r\n8 ketra.shn\r\n0 ketra.fpr\r\n");
}

TEST_F(JournalTest, AnArchiveBegunWhileOthersWaitForTheirLedgerLinesFollowsTheirEntries) {
  write_file(kLedger, "a.gz\r\n");
  // Three bytes before the end mark, which is the length that the head of b.gz gives for
  // ketra.fpr.
  write_file("ketra.fpr", "x\r\n\x1A");
  Journal journal{kLedger};
  journal.begin_archive("b.gz");
  journal.note_file("1.dls", 3);
  // The argument is how many bytes this archive's line will add to ketra.fpr. The line is not in
  // the file yet, so the next head has to count it in: 3 + 10 = 13 for c.gz, and 13 + 7 = 20 for
  // d.gz further down.
  journal.hand_over(10);
  journal.begin_archive("c.gz");
  // A file is noted once per archive, not once per journal: c.gz notes 1.dls again at 5, so that
  // it can be undone alone when b.gz turns out to be recorded.
  journal.note_file("1.dls", 5);
  EXPECT_EQ(read_file("ketra.jnl"),
            "b.gz\r\n6 ketra.shn\r\n3 ketra.fpr\r\n3 1.dls\r\n"
            "c.gz\r\n6 ketra.shn\r\n13 ketra.fpr\r\n5 1.dls\r\n")
      << "the ledger's length from before the first, ketra.fpr's from before each one's line";
  journal.hand_over(7);
  // Stands in for the recording, which would append the two lines. At 6 bytes a line the ledger is
  // now 18 long, the length in the head of d.gz.
  write_file(kLedger, "a.gz\r\nb.gz\r\nc.gz\r\n");
  // One call for each archive handed over. Only when none is left waiting may the old entries go;
  // no commit() is needed for that here, as the first note of d.gz replaces them.
  journal.note_recorded();
  journal.note_recorded();
  journal.begin_archive("d.gz");
  journal.note_file("2.dls", 0);
  EXPECT_EQ(read_file("ketra.jnl"), "d.gz\r\n18 ketra.shn\r\n20 ketra.fpr\r\n0 2.dls\r\n")
      << "every entry recorded: the journal starts over";
}

TEST_F(JournalTest, ALinkInPlaceOfTheJournalOrTheLedgerIsRefusedNeverFollowed) {
  // Notes read through a link could name any length to cut a day file to, and notes written
  // through one would land wherever it leads: the replay and the first note both refuse it.
  const std::string elsewhere = "b.gz\r\n0 ketra.shn\r\n0 ketra.fpr\r\n0 1.dls\r\n";
  // A complete, well-formed journal that would cut 1.dls to 0 bytes if it were read, so the "kept"
  // checked below shows that the link was not followed.
  write_file("elsewhere", elsewhere);
  write_file("1.dls", "kept");
  fs::create_symlink("elsewhere", "ketra.jnl");
  EXPECT_EQ(error_of([] { replay_journal(); }), kErrPathFileAccess);
  Journal journal{kLedger};
  journal.begin_archive("c.gz");
  // begin_archive() passes because it does not touch the journal file; the refusal comes with the
  // first note, which has to open it.
  EXPECT_EQ(error_of([&] { journal.note_file("1.dls", 0); }), kErrPathFileAccess);
  EXPECT_TRUE(fs::is_symlink("ketra.jnl"));
  EXPECT_EQ(read_file("elsewhere"), elsewhere) << "the link's file untouched";
  EXPECT_EQ(read_file("1.dls"), "kept");

  // A ledger that is a link tells nothing of what was recorded: the replay does not read it.
  fs::remove("ketra.jnl");
  write_file("ketra.jnl", elsewhere);
  fs::create_symlink("elsewhere", kLedger);
  EXPECT_EQ(error_of([] { replay_journal(); }), kErrPathFileAccess);
  // The refused replay must leave the journal full, since the entry is still needed once the
  // ledger can be read.
  EXPECT_EQ(read_file("ketra.jnl"), elsewhere);
  EXPECT_EQ(read_file("1.dls"), "kept");
}

// One replay: the journal and the ledger as a dead run left them, the day files before it, and
// what must be there afterwards. A file that files_after doesn't list is not checked.
struct ReplayCase {
  const char* label;
  std::string journal;
  std::string ledger;
  std::string ledger_after;
  std::vector<std::pair<const char*, std::string>> files_before;
  std::vector<std::pair<const char*, std::string>> files_after;
};

TEST_F(JournalTest, ReplayPutsBackWhatAnUnrecordedArchiveWrote) {
  // Two lines only, without the ketra.fpr line that a Journal writes third. The replay has to take
  // such entries too, and the cases about ketra.fpr add its line themselves.
  const std::string head = "b.gz\r\n6 ketra.shn\r\n";
  // Six bytes, matching the 6 in the head: a record of b.gz is looked for from there on. With
  // "xb.gz" and a noted length of 7, nothing follows byte 7, so the matching tail is no record.
  const std::string before = "a.gz\r\n";
  // Both archives wrote to 1.dls, which b.gz found at 3 bytes and c.gz at 5. With b.gz recorded
  // the file goes back to 5, with neither recorded to the smaller 3. 2.dls belongs to c.gz alone
  // and goes to 0 in both.
  const std::string two_entries =
      head + "3 1.dls\r\nc.gz\r\n6 ketra.shn\r\n5 1.dls\r\n0 2.dls\r\n";
  // In the cases of a ledger without its last line end the noted length is 4, for "a.gz". The
  // record of b.gz may begin right there, or at 6 behind an added CR LF. If it is not complete,
  // the cut goes back to 4 and takes the added line end along, unless a recorded archive before it
  // needs that line end.
  const ReplayCase cases[] = {
      {"not recorded: every file cut back, a file it created to 0 bytes",
       head + "3 1.dls\r\n0 2.dls\r\n",
       before,
       before,
       {{"1.dls", "abcdef"}, {"2.dls", "xyz"}},
       {{"1.dls", "abc"}, {"2.dls", ""}}},
      {"recorded at the noted length: nothing is cut",
       head + "3 1.dls\r\n",
       before + "b.gz\r\n",
       before + "b.gz\r\n",
       {{"1.dls", "abcdef"}},
       {{"1.dls", "abcdef"}}},
      {"a ledger line cut short is cut away",
       head + "3 1.dls\r\n",
       before + "b.g",
       before,
       {{"1.dls", "abcdef"}},
       {{"1.dls", "abc"}}},
      {"a ledger ending in the name of another archive is no record",
       "b.gz\r\n7 ketra.shn\r\n3 1.dls\r\n",
       "xb.gz\r\n",
       "xb.gz\r\n",
       {{"1.dls", "abcdef"}},
       {{"1.dls", "abc"}}},
      {"an incomplete last line is ignored",
       head + "3 1.dls\r\n1 2.dl",
       before,
       before,
       {{"1.dls", "abcdef"}, {"2.dls", "xyz"}},
       {{"1.dls", "abc"}, {"2.dls", "xyz"}}},
      {"a shorter file is not lengthened",
       head + "5 1.dls\r\n",
       before,
       before,
       {{"1.dls", "ab"}},
       {{"1.dls", "ab"}}},
      {"a name may hold blanks",
       head + "2 2015 517.dls\r\n",
       before,
       before,
       {{"2015 517.dls", "abcd"}},
       {{"2015 517.dls", "ab"}}},
      {"a line not of a length and a name ends the entry",
       head + "3 1.dls\r\nx 2.dls\r\n",
       before,
       before,
       {{"1.dls", "abcdef"}, {"2.dls", "xyz"}},
       {{"1.dls", "abc"}, {"2.dls", "xyz"}}},
      {"without the ledger's length nothing is cut",
       "b.gz\r\n6 ketra.s",
       before + "b.g",
       before + "b.g",
       {{"1.dls", "abcdef"}},
       {{"1.dls", "abcdef"}}},
      // b.gz and then c.gz, which began while b.gz waited for its ledger line.
      {"two archives recorded in order: nothing is cut",
       two_entries,
       before + "b.gz\r\nc.gz\r\n",
       before + "b.gz\r\nc.gz\r\n",
       {{"1.dls", "abcdefg"}, {"2.dls", "xyz"}},
       {{"1.dls", "abcdefg"}, {"2.dls", "xyz"}}},
      {"the first recorded: the second's files go back to what it found",
       two_entries,
       before + "b.gz\r\nc.g",
       before + "b.gz\r\n",
       {{"1.dls", "abcdefg"}, {"2.dls", "xyz"}},
       {{"1.dls", "abcde"}, {"2.dls", ""}}},
      {"neither recorded: each file back to its smallest length",
       two_entries,
       before,
       before,
       {{"1.dls", "abcdefg"}, {"2.dls", "xyz"}},
       {{"1.dls", "abc"}, {"2.dls", ""}}},
      {"a record out of order counts for nothing after it",
       two_entries,
       before + "c.gz\r\n",
       before,
       {{"1.dls", "abcdefg"}, {"2.dls", "xyz"}},
       {{"1.dls", "abc"}, {"2.dls", ""}}},
      {"a second entry without its ledger line ends the journal",
       head + "3 1.dls\r\nc.gz\r\n5 2.dls\r\n",
       before,
       before,
       {{"1.dls", "abcdef"}, {"2.dls", "xyz"}},
       {{"1.dls", "abc"}, {"2.dls", "xyz"}}},
      {"a name outside the working directory is passed over",
       head + "3 1.dls\r\n0 sub/2.dls\r\n0 2.dls\r\n",
       before,
       before,
       {{"1.dls", "abcdef"}, {"sub/2.dls", "xyz"}, {"2.dls", "xyz"}},
       {{"1.dls", "abc"}, {"sub/2.dls", "xyz"}, {"2.dls", ""}}},
      {"a file that no archive writes is passed over",
       head + "0 ketra.pfd\r\n0 ketra.log\r\n0 ketra.tmp\r\n0 ketra.jnl\r\n0 x.DLS\r\n"
              "0 .dls\r\n0 -x.dls\r\n1 ketra.err\r\n1 ketra.fpr\r\n",
       before,
       before,
       {{"ketra.pfd", "C:\\x"}, {"ketra.log", "abc"}, {"ketra.tmp", "abc"},
        {"x.DLS", "abc"}, {".dls", "abc"}, {"-x.dls", "abc"}, {"ketra.err", "abc"},
        {"ketra.fpr", "abc"}},
       {{"ketra.pfd", "C:\\x"}, {"ketra.log", "abc"}, {"ketra.tmp", "abc"},
        {"x.DLS", "abc"}, {".dls", "abc"}, {"-x.dls", "abc"}, {"ketra.err", "a"},
        {"ketra.fpr", "a"}}},
      {"a directory, the working directory and a symbolic link are passed over",
       head + "0 .\r\n0 ..\r\n0 d.dls\r\n0 link.dls\r\n0 1.dls\r\n",
       before,
       before,
       {{"1.dls", "abcdef"}, {"d.dls/x", "abc"}, {"target", "abc"}},
       {{"1.dls", ""}, {"d.dls/x", "abc"}, {"target", "abc"}}},
      {"a ledger line naming another file begins no entry",
       "b.gz\r\n0 .\r\n0 1.dls\r\n",
       before,
       before,
       {{"1.dls", "abcdef"}},
       {{"1.dls", "abcdef"}}},
      {"a ledger typed without its last line end: the record after the added one counts",
       "b.gz\r\n4 ketra.shn\r\n3 1.dls\r\n",
       "a.gz\r\nb.gz\r\n",
       "a.gz\r\nb.gz\r\n",
       {{"1.dls", "abcdef"}},
       {{"1.dls", "abcdef"}}},
      {"a ledger typed without its last line end is put back as typed",
       "b.gz\r\n4 ketra.shn\r\n3 1.dls\r\n",
       "a.gz\r\nb.g",
       "a.gz",
       {{"1.dls", "abcdef"}},
       {{"1.dls", "abc"}}},
      {"the added line end stays with the record before it",
       "b.gz\r\n4 ketra.shn\r\n3 1.dls\r\nc.gz\r\n4 ketra.shn\r\n5 1.dls\r\n",
       "a.gz\r\nb.gz\r\nc.g",
       "a.gz\r\nb.gz\r\n",
       {{"1.dls", "abcdefg"}},
       {{"1.dls", "abcde"}}},
      {"a name glued on by an older binary is its record",
       "b.gz\r\n4 ketra.shn\r\n3 1.dls\r\n",
       "a.gzb.gz\r\n",
       "a.gzb.gz\r\n",
       {{"1.dls", "abcdef"}},
       {{"1.dls", "abcdef"}}},
      {"ketra.fpr is put back with the other files",
       head + "3 ketra.fpr\r\n3 1.dls\r\n",
       before + "b.g",
       before,
       {{"ketra.fpr", "abcdef"}, {"1.dls", "abcdef"}},
       {{"ketra.fpr", "abc"}, {"1.dls", "abc"}}},
      {"the first of two recorded: ketra.fpr keeps its line",
       head + "3 ketra.fpr\r\n3 1.dls\r\nc.gz\r\n6 ketra.shn\r\n8 ketra.fpr\r\n5 1.dls\r\n",
       before + "b.gz\r\n",
       before + "b.gz\r\n",
       {{"ketra.fpr", "abcdefghij"}, {"1.dls", "abcdefg"}},
       {{"ketra.fpr", "abcdefgh"}, {"1.dls", "abcde"}}},
      {"a journal of a binary before ketra.fpr leaves it as it is",
       head + "3 1.dls\r\n",
       before,
       before,
       {{"ketra.fpr", "abcdef"}, {"1.dls", "abcdef"}},
       {{"ketra.fpr", "abcdef"}, {"1.dls", "abc"}}},
      {"a missing file is left missing",
       head + "3 gone.dls\r\n3 1.dls\r\n",
       before,
       before,
       {{"1.dls", "abcdef"}},
       {{"1.dls", "abc"}}},
  };
  fs::create_directory("sub");
  fs::create_directory("d.dls");
  // The link dangles until a case writes "target". A replay that followed link.dls would cut that
  // file to 0 bytes, where the case expects "abc". The directories and the link serve all the
  // cases, as the cleanup of a case removes just its own files.
  fs::create_symlink("target", "link.dls");
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Journal and ledger are written anew for each case, so what the replay before left in them
    // has no effect.
    write_file("ketra.jnl", c.journal);
    write_file(kLedger, c.ledger);
    for (const auto& [name, bytes] : c.files_before) write_file(name, bytes);
    replay_journal();
    for (const auto& [name, bytes] : c.files_after) EXPECT_EQ(read_file(name), bytes) << name;
    EXPECT_EQ(read_file(kLedger), c.ledger_after);
    // A noted file that is missing must not be created by the attempt to cut it.
    EXPECT_FALSE(fs::exists("gone.dls"));
    // The journal ends up empty even where its lines gave no usable entry and no file was touched.
    EXPECT_EQ(read_file("ketra.jnl"), "");
    // A file left over could be changed by the next case or hide that it is missing.
    for (const auto& [name, bytes] : c.files_before) fs::remove(name);
  }
}

TEST_F(JournalTest, ReplayWithoutAJournalTouchesNothing) {
  replay_journal();
  // The replay must not leave an empty journal or ledger behind either.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(JournalTest, RollBackCutsTheLedgerLineToo) {
  // The ledger line's sync failed: the line is in the file, the archive is not recorded.
  write_file(kLedger, "a.gz\r\n");
  write_file("1.dls", "abc");
  Journal journal{kLedger};
  journal.begin_archive("b.gz");
  journal.note_file("1.dls", 3);
  write_file("1.dls", "abcdef");
  // From here the archive waits for its ledger line, and note_recorded() is left out on purpose:
  // the rollback goes by that call, not by what the ledger holds.
  journal.hand_over(0);
  write_file(kLedger, "a.gz\r\nb.gz\r\n");
  // Cuts the ledger to 6 bytes and 1.dls to 3. A replay of the same files would find the line of
  // b.gz at byte 6 and keep everything, so the line has to go before the journal is emptied.
  journal.roll_back();
  EXPECT_EQ(read_file(kLedger), "a.gz\r\n");
  EXPECT_EQ(read_file("1.dls"), "abc");
  EXPECT_EQ(read_file("ketra.jnl"), "");
  EXPECT_FALSE(journal.archive_in_hand());
  // Nothing in hand: a rollback does nothing.
  write_file("1.dls", "abcdef");
  // The lengths of the first rollback must be forgotten, or this one would cut 1.dls to 3 bytes
  // again.
  journal.roll_back();
  EXPECT_EQ(read_file("1.dls"), "abcdef");
}

TEST_F(JournalTest, AFileThatCannotBePutBackKeepsTheJournal) {
  const std::string journal = "b.gz\r\n0 ketra.shn\r\n3 1.dls\r\n";
  // The cut and the sync after it are failed in turn. Either way the file is not surely back on
  // disk, so the entry has to stay.
  for (const FaultOperation operation : {FaultOperation::kTruncate, FaultOperation::kSync}) {
    write_file("ketra.jnl", journal);
    write_file("1.dls", "abcdef");
    arm_fault({operation, "1.dls", EIO});
    EXPECT_EQ(error_of([] { replay_journal(); }), ErrorNumber{57});
    clear_faults();
    EXPECT_EQ(read_file("ketra.jnl"), journal) << "left for the next run";
    // Replaying a second time is harmless even if the first attempt did cut the file: a length
    // already reached changes nothing.
    replay_journal();
    EXPECT_EQ(read_file("1.dls"), "abc");
  }
}

TEST_F(JournalTest, ACommitThatCannotEmptyTheJournalLeavesTheRecordedArchiveToTheReplay) {
  write_file(kLedger, "");
  Journal journal{kLedger};
  journal.begin_archive("a.gz");
  // Armed before the first note, yet the fault waits for the commit: writing the notes does not
  // truncate the journal.
  arm_fault({FaultOperation::kTruncate, "ketra.jnl", EIO});
  journal.note_file("1.dls", 0);
  write_file("1.dls", "abc");
  journal.hand_over(0);
  write_file(kLedger, "a.gz\r\n");
  journal.note_recorded();
  EXPECT_EQ(error_of([&] { journal.commit(); }), ErrorNumber{57});
  // The failed commit still lets go of the archive. It is in the ledger, so a rollback must find
  // nothing in hand that it could undo.
  EXPECT_FALSE(journal.archive_in_hand());
  EXPECT_EQ(read_file("ketra.jnl"), "a.gz\r\n0 ketra.shn\r\n0 ketra.fpr\r\n0 1.dls\r\n");
  // The ledger was noted at 0 and holds a.gz from there, so the replay takes the archive as
  // recorded and just empties the journal. Otherwise 1.dls would be cut to its noted length of 0.
  replay_journal();
  EXPECT_EQ(read_file("1.dls"), "abc") << "the archive is recorded";
  EXPECT_EQ(read_file("ketra.jnl"), "");
}

TEST_F(JournalTest, AGuardedChannelNotesItsFileForEveryArchive) {
  write_file("1.dls", "old\r\n");
  ArchiveTransactions transactions{kLedger, {4}, RecordingPlan::for_run(2)};
  // Opened before begin(): the note hangs on the first print inside an archive, not on the opening
  // of the channel.
  channel_open(4, "1.dls", "A");
  transactions.begin("a.gz");
  channel_print(4, {"x"}, LineEnd::kYes);
  channel_print(4, {"y"}, LineEnd::kYes);
  // Two prints, one note, with the 5 bytes of "old" and its line end. The ledger and ketra.fpr do
  // not exist and count as 0.
  EXPECT_EQ(read_file("ketra.jnl"), "a.gz\r\n0 ketra.shn\r\n0 ketra.fpr\r\n5 1.dls\r\n");
  sync_written_files();
  transactions.commit();
  // The channel stays open into the next archive, which notes the file again.
  transactions.begin("b.gz");
  // The file now holds 5 + 3 + 3 = 11 bytes, the new length to go back to.
  channel_print(4, {"z"}, LineEnd::kYes);
  EXPECT_EQ(read_file("ketra.jnl"), "b.gz\r\n0 ketra.shn\r\n0 ketra.fpr\r\n11 1.dls\r\n");
  // A channel the journal does not guard notes nothing.
  channel_open(6, "6.log", "A");
  channel_print(6, {"w"}, LineEnd::kYes);
  channel_close(6);
  EXPECT_EQ(read_file("ketra.jnl"), "b.gz\r\n0 ketra.shn\r\n0 ketra.fpr\r\n11 1.dls\r\n");
  // A rollback's channels are closed with their waiting bytes dropped.
  EXPECT_THROW(transactions.abandon(std::make_exception_ptr(BreakEnding{})), BreakEnding);
  // Would write out a "z" that was still waiting; the file ending in "y" shows that the rollback
  // had dropped it.
  close_all_channels();
  EXPECT_EQ(read_file("1.dls"), "old\r\nx\r\ny\r\n");
}

TEST_F(JournalTest, NoByteReachesAGuardedFileBeforeTheJournalIsOnDisk) {
  // Without a thread, so that no sync ahead of the writes meets the faults.
  arm_fault(thread_refusal(ThreadRole::kRecorder));
  ArchiveTransactions transactions{kLedger, {4}, RecordingPlan::for_run(2)};
  channel_open(4, "1.dls", "A");
  transactions.begin("a.gz");
  arm_fault({FaultOperation::kSync, "ketra.jnl", EIO});
  // The print only notes the file and keeps its bytes waiting, so it does not fail itself.
  channel_print(4, {"x"}, LineEnd::kYes);
  // Asking for the size forces the waiting bytes out, and the journal has to be synced before
  // them. As that sync fails, the bytes must not be written.
  EXPECT_EQ(error_of([] { channel_size(4); }), ErrorNumber{57});
  EXPECT_EQ(read_file("1.dls"), "");
  // Once on disk, the notes need no second sync for the bytes that follow.
  clear_faults();
  channel_print(4, {"y"}, LineEnd::kYes);
  channel_size(4);
  arm_fault({FaultOperation::kSync, "ketra.jnl", EIO});
  channel_print(4, {"z"}, LineEnd::kYes);
  // Two lines of 3 bytes each, "y" and "z". The "x" of the failed attempt is gone and not written
  // later.
  EXPECT_EQ(channel_size(4), 6);
  EXPECT_EQ(read_file("1.dls"), "y\r\nz\r\n");
  // The sync fault is still armed: writing "z" did not sync the journal again.
  EXPECT_EQ(unfired_fault_count(), 1u);
}

// An archive in hand that wrote "new" to 1.dls (which held "old") through a guarded channel,
// flushed or still waiting, then `end`s the run.
struct EndingCase {
  // Of the fields below, flushed forces the bytes into the file before the ending, status is the
  // exit status of the child, and day_file is what 1.dls holds after it. A plain function pointer
  // serves as end, so its lambdas cannot capture anything.
  const char* label;
  bool flushed;
  void (*end)();
  int status;
  const char* day_file;
};
// Passes the case to run_archive_then_end(), which takes no arguments. It must be set before
// run_in_child() and points to a local of the test, so it is not to be used after that test.
const EndingCase* g_ending_case = nullptr;

int run_archive_then_end() {
  return run_program([] {
    ArchiveTransactions transactions{kLedger, {4}, RecordingPlan::for_run(2)};
    channel_open(4, "1.dls", "A");
    try {
      transactions.begin("a.gz");
      channel_print(4, {"new"}, LineEnd::kYes);
      if (g_ending_case->flushed) channel_size(4);
      g_ending_case->end();
    } catch (...) {
      // Puts the files back and raises the same exception again, so that run_program() still sees
      // the failure or the break and gives its status.
      transactions.abandon(std::current_exception());
    }
  });
}

TEST_F(JournalTest, ABreakOrAFailureInsideAnArchivePutsItBackAtTheEnding) {
  const EndingCase cases[] = {
      {"failure, bytes waiting", false, [] { text_mid("abc", 0); }, 1, "old\r\n"},
      {"failure, bytes written", true, [] { text_mid("abc", 0); }, 1, "old\r\n"},
      {"break, bytes written", true, [] { throw BreakEnding{}; }, 130, "old\r\n"},
      // A stop comes before any archive: nothing to put back, the waiting bytes are written.
      {"stop", false, [] { program_stop(); }, 2, "old\r\nnew\r\n"},
  };
  for (const EndingCase& c : cases) {
    write_file("1.dls", "old\r\n");
    g_ending_case = &c;
    EXPECT_EQ(ketra_test::run_in_child(run_archive_then_end).status, c.status) << c.label;
    EXPECT_EQ(read_file("1.dls"), c.day_file) << c.label;
    // After the stop no rollback has run, so the entry stays, with 1.dls at the 5 bytes it had
    // before "new". The other endings have put the file back and emptied the journal.
    EXPECT_EQ(read_file("ketra.jnl"),
              c.status == 2 ? "a.gz\r\n0 ketra.shn\r\n0 ketra.fpr\r\n5 1.dls\r\n" : "")
        << c.label;
  }
}

int fail_inside_archive_and_its_rollback() {
  // Armed inside the child, so the fault meets the rollback there, while the replay that the
  // parent runs later is not affected.
  arm_fault({FaultOperation::kTruncate, "1.dls", EIO});
  return run_archive_then_end();
}

TEST_F(JournalTest, ARollbackThatFailsIsReportedAndLeavesTheJournalToTheNextRun) {
  // Flushed, so that 1.dls really is 10 bytes long and the rollback has 5 of them to cut.
  const EndingCase failure{"failure", true, [] { text_mid("abc", 0); }, 1, ""};
  write_file("1.dls", "old\r\n");
  g_ending_case = &failure;
  const auto result = ketra_test::run_in_child(fail_inside_archive_and_its_rollback);
  EXPECT_EQ(result.status, 1);
  // Both failures are reported, the one that ended the archive first and the rollback's own after
  // it; the second must not replace the first. The code addresses differ between builds and are
  // masked.
  EXPECT_EQ(ketra_test::mask_code_locations(result.output),
            "\r\nUnzul\x84ssiger Funktionsaufruf in Zeile Keine Zeilennummer in Modul KETRA    an "
            "Adresse XXXX:XXXX\r\n"
            "\r\nGer\x84te-E/A-Fehler in Zeile Keine Zeilennummer in Modul KETRA    an Adresse "
            "XXXX:XXXX\r\n");
  EXPECT_EQ(read_file("1.dls"), "old\r\nnew\r\n");
  EXPECT_EQ(read_file("ketra.jnl"), "a.gz\r\n0 ketra.shn\r\n0 ketra.fpr\r\n5 1.dls\r\n");
  // The entry left in the journal is enough to finish the work: the replay cuts 1.dls back to 5
  // bytes.
  replay_journal();
  EXPECT_EQ(read_file("1.dls"), "old\r\n");
}

}  // namespace
}  // namespace ketra
