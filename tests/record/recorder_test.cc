// Recording archives behind the run: the ledger lines in order, each after its archive's files
// are on disk; the same bytes without a thread; a failure that stops every later record and is
// reported where the run asks; what was written before the archives synced with the first.
#include "record/recorder.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "failure_util.h"
#include "journal_util.h"
#include "fault/fault_seam.h"
#include "platform/call_hook.h"
#include "record/archive_transactions.h"
#include "run_util.h"
#include "support/files/channel.h"
#include "support/runtime/ending.h"

namespace ketra {
namespace {

using ketra_test::error_of;
using ketra_test::read_file;
using ketra_test::write_file;

constexpr const char* kLedger = "ketra.shn";
// The first eight archives recorded alone, each before the next is handed over; the later ones
// together, their bytes written behind the run.
constexpr RecordingPlan kFirstEightAlone{8};

using ArchiveCommitTest = ketra_test::JournalFixture;

// Three archives, each writing one line to its day file through the guarded channel 4, handed
// to `transactions` in turn; the last one's file is still open when it is handed over.
void record_three(ArchiveTransactions& transactions) {
  for (const char* name : {"1.dls", "2.dls", "3.dls"}) std::filesystem::remove(name);
  for (const char* day : {"1", "2", "3"}) {
    const std::string archive = std::string(day) + ".gz";
    transactions.begin(archive);
    channel_close(4);
    channel_open(4, std::string(day) + ".dls", "A");
    channel_print(4, {"line ", day}, LineEnd::kYes);
    transactions.record(archive, "");
  }
  channel_close(4);
}

TEST_F(ArchiveCommitTest, LedgerLinesFollowInOrderWithOrWithoutAThread) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "without a thread" : "on the thread");
    write_file(kLedger, "0.gz\r\n\x1A");
    if (refused) arm_fault(thread_refusal(ThreadRole::kRecorder));
    {
      ArchiveTransactions transactions{kLedger, {4}, kFirstEightAlone};
      record_three(transactions);
      transactions.wait();
      transactions.commit();
    }
    EXPECT_EQ(read_file(kLedger), "0.gz\r\n1.gz\r\n2.gz\r\n3.gz\r\n") << "end mark cut once";
    EXPECT_EQ(read_file("2.dls"), "line 2\r\n");
    EXPECT_EQ(read_file("ketra.jnl"), "");
    EXPECT_EQ(unfired_fault_count(), 0u);
    clear_faults();
  }
}

struct FailureCase {
  const char* label;
  Fault fault;
  ErrorNumber error;
  const char* ledger;  // as the failure leaves it, before any rollback
};

TEST_F(ArchiveCommitTest, AFailureStopsEveryLaterRecordAndIsRaisedWhereTheRunAsks) {
  const FailureCase cases[] = {
      // The second archive's day file does not reach the disk: no line of it in the ledger.
      {"day file sync", {FaultOperation::kSync, "2.dls", EIO}, kErrDeviceIo, "1.gz\r\n"},
      {"ledger line, disk full",
       {FaultOperation::kWrite, kLedger, ENOSPC, 1},
       kErrDiskFull,
       "1.gz\r\n"},
      {"ledger sync", {FaultOperation::kSync, kLedger, EIO, 1}, kErrDeviceIo, "1.gz\r\n2.gz\r\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(kLedger, "");
    arm_fault(c.fault);
    ArchiveTransactions transactions{kLedger, {4}, kFirstEightAlone};
    record_three(transactions);
    EXPECT_EQ(error_of([&] { transactions.wait(); }), c.error);
    EXPECT_EQ(error_of([&] { transactions.check(); }), c.error) << "the failure stays";
    EXPECT_EQ(read_file(kLedger), c.ledger);
    // Only the first archive counts as recorded: the rollback keeps it and puts back the rest.
    EXPECT_EQ(error_of([&] {
                transactions.abandon(std::make_exception_ptr(Failure{c.error, Here::current()}));
              }),
              c.error);
    EXPECT_EQ(read_file(kLedger), "1.gz\r\n");
    EXPECT_EQ(read_file("1.dls"), "line 1\r\n");
    EXPECT_EQ(read_file("2.dls"), "");
    EXPECT_EQ(read_file("3.dls"), "");
    EXPECT_EQ(read_file("ketra.jnl"), "");
    clear_faults();
  }
}

// Twelve archives handed over in a row, archive i writing "line i" to i.dls and with the
// fingerprint line "i i.gz": from the fourth on they may wait for the worker and be recorded
// several at once. A failure of the worker stops the loop where it next asks for room.
void record_twelve(ArchiveTransactions& transactions, int from = 1, int to = 12) {
  if (from == 1) {
    for (int i = 1; i <= 12; ++i) std::filesystem::remove(std::to_string(i) + ".dls");
  }
  for (int i = from; i <= to; ++i) {
    const std::string day = std::to_string(i);
    transactions.begin(day + ".gz");
    channel_close(4);
    channel_open(4, day + ".dls", "A");
    channel_print(4, {"line ", day}, LineEnd::kYes);
    transactions.wait_for_room();
    transactions.record(day + ".gz", day + " " + day + ".gz\r\n");
  }
  channel_close(4);
}

// The ledger's lines, or ketra.fpr's, of the first `count` archives of record_twelve.
std::string lines_of_first(int count, bool fingerprints) {
  std::string lines;
  for (int i = 1; i <= count; ++i) {
    const std::string day = std::to_string(i);
    lines += (fingerprints ? day + " " : "") + day + ".gz\r\n";
  }
  return lines;
}

struct SharedFailureCase {
  const char* label;
  Fault fault;
  int fewest;  // archives recorded at least, and at most
  int most;
};

// Archives recorded together: a failure leaves every archive of its batch not recorded and
// those before it recorded whole; the first eight go alone.
TEST_F(ArchiveCommitTest, ArchivesRecordedTogetherKeepWholeRecordsInOrder) {
  const SharedFailureCase cases[] = {
      {"none", {}, 12, 12},
      {"a day file's sync", {FaultOperation::kSync, "7.dls", EIO}, 6, 6},
      // Archives 9 and 10 are recorded together; those handed over behind them never are.
      {"the ninth day file's sync", {FaultOperation::kSync, "9.dls", EIO}, 8, 8},
      {"the fourth ledger write", {FaultOperation::kWrite, kLedger, ENOSPC, 3}, 3, 3},
      {"the fifth ledger sync", {FaultOperation::kSync, kLedger, EIO, 4}, 4, 4},
      {"the fourth fingerprints write", {FaultOperation::kWrite, "ketra.fpr", ENOSPC, 3}, 3, 3},
      // From the ninth on the day files' bytes are written behind the run: the tenth's write
      // fails there, which keeps its batch, the ninth with it, from being recorded.
      {"the tenth day file's write, behind the run",
       {FaultOperation::kWrite, "10.dls", ENOSPC},
       8,
       8},
  };
  for (const SharedFailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(kLedger, "");
    std::filesystem::remove("ketra.fpr");
    if (c.most < 12) arm_fault(c.fault);
    ArchiveTransactions transactions{kLedger, {4}, kFirstEightAlone};
    // A failure met by the worker is raised where the loop next asks for room, or at the wait.
    const ErrorNumber error = error_of([&] {
      record_twelve(transactions);
      transactions.wait();
    });
    if (c.most < 12) {
      EXPECT_NE(error, kErrNone);
      error_of([&] {
        transactions.abandon(std::make_exception_ptr(Failure{kErrDeviceIo, Here::current()}));
      });
    } else {
      EXPECT_EQ(error, kErrNone);
      transactions.commit();
    }
    const std::string ledger = read_file(kLedger);
    int recorded = 0;
    while (recorded < 12 && ledger.starts_with(lines_of_first(recorded + 1, false))) ++recorded;
    EXPECT_EQ(ledger, lines_of_first(recorded, false)) << "whole lines in order only";
    EXPECT_EQ(read_file("ketra.fpr"), lines_of_first(recorded, true));
    EXPECT_GE(recorded, c.fewest);
    EXPECT_LE(recorded, c.most);
    for (int i = 1; i <= 12; ++i) {
      const std::string day = std::to_string(i);
      EXPECT_EQ(read_file(day + ".dls"), i <= recorded ? "line " + day + "\r\n" : "") << day;
    }
    EXPECT_EQ(read_file("ketra.jnl"), "");
    clear_faults();
  }
}

// An archive that waits for the next one to be recorded with it is recorded all the same when
// none follows: at the end of the run, and at a break, which rolls back only the archive in hand.
TEST_F(ArchiveCommitTest, AnArchiveWaitingForItsPairIsRecordedWhenTheArchivesEnd) {
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "a break" : "the end of the run");
    write_file(kLedger, "");
    std::filesystem::remove("ketra.fpr");
    {
      ArchiveTransactions transactions{kLedger, {4}, kFirstEightAlone};
      // The tenth is recorded with the ninth; the eleventh has no pair.
      record_twelve(transactions, 1, 10);
      transactions.wait();
      record_twelve(transactions, 11, 11);
      if (broken) {
        transactions.begin("12.gz");
        EXPECT_THROW(transactions.abandon(std::make_exception_ptr(BreakEnding{})), BreakEnding);
      } else {
        transactions.commit();
      }
    }
    EXPECT_EQ(read_file(kLedger), lines_of_first(11, false));
    EXPECT_EQ(read_file("ketra.fpr"), lines_of_first(11, true));
    EXPECT_EQ(read_file("11.dls"), "line 11\r\n");
    EXPECT_EQ(read_file("ketra.jnl"), "");
  }
}

// Archives that all append to one day file, from the ninth on while the bytes of those before
// are still held for the write behind the run: each archive's note counts them, so that the
// rollback of the archive in hand cuts its own lines alone, whatever the timing.
TEST_F(ArchiveCommitTest, HeldBytesCountInTheLengthTheNextArchiveNotes) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    write_file(kLedger, "");
    std::filesystem::remove("ketra.fpr");
    write_file("same.dls", "old\r\n");
    std::string expected = "old\r\n";
    ArchiveTransactions transactions{kLedger, {4}, kFirstEightAlone};
    for (int i = 1; i <= 16; ++i) {
      const std::string day = std::to_string(i);
      transactions.begin(day + ".gz");
      channel_close(4);
      channel_open(4, "same.dls", "A");
      channel_print(4, {"line ", day}, LineEnd::kYes);
      transactions.wait_for_room();
      transactions.record(day + ".gz", "");
      expected += "line " + day + "\r\n";
    }
    transactions.begin("17.gz");
    channel_print(4, {"line 17"}, LineEnd::kYes);
    channel_size(4);
    EXPECT_THROW(transactions.abandon(std::make_exception_ptr(BreakEnding{})), BreakEnding);
    channel_close(4);
    EXPECT_EQ(read_file("same.dls"), expected);
    EXPECT_EQ(read_file("ketra.jnl"), "");
  }
}

// Slows every write of the first disk lane, so that the other lane, when it may, takes the steps
// behind the one in hand.
class SlowFirstDiskLane final : public CallHook {
 public:
  int before(SystemCall call, std::string_view, std::string_view, int, CallHookState&) override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (call == SystemCall::kWrite && std::string_view(name) == "ketra-disk0") {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return 0;
  }
  void before_change(CallHookState&) override {}
  int before_thread(ThreadRole, CallHookState&) override { return 0; }
  void after(CallHookState) override {}
  void will_change(std::string_view) override {}
  void removed(std::string_view) override {}
  void renamed(std::string_view, std::string_view) override {}
  void synced(int) override {}
  void opened(int, std::string_view) override {}
  void closed(int) override {}
};

// Archives after the eighth whose bytes for two day files are held in many buffers, the files'
// turns interleaved: the lanes write the files side by side, and each file gets its bytes in the
// order they were printed, whole, also while one lane is slow.
TEST_F(ArchiveCommitTest, HeldBytesOfEachFileReachItInOrderBesideTheOtherFile) {
  // Lines of about 1 KiB, so that a few thousand fill several channel buffers.
  const std::string filler(1000, 'x');
  SlowFirstDiskLane slow;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const bool slowed = round % 2 == 1;
    install_call_hook(slowed ? &slow : nullptr);
    write_file(kLedger, "");
    std::filesystem::remove("ketra.fpr");
    for (const char* name : {"a.dls", "b.dls"}) std::filesystem::remove(name);
    std::string expected_a;
    std::string expected_b;
    {
      ArchiveTransactions transactions{kLedger, {4, 5}, kFirstEightAlone};
      record_twelve(transactions, 1, 9);
      for (int archive = 10; archive <= 12; ++archive) {
        const std::string name = std::to_string(archive) + ".gz";
        transactions.begin(name);
        channel_open(4, "a.dls", "A");
        channel_open(5, "b.dls", "A");
        for (int line = 0; line < 3000; ++line) {
          // Runs of lines for one file, then the other, of uneven lengths.
          const bool to_a = (line / (7 + archive)) % 2 == 0;
          const std::string number = std::to_string(archive * 10000 + line);
          channel_print(to_a ? 4 : 5, {number, " ", filler}, LineEnd::kYes);
          (to_a ? expected_a : expected_b) += number + " " + filler + "\r\n";
        }
        channel_close(4);
        channel_close(5);
        transactions.wait_for_room();
        transactions.record(name, "");
      }
      transactions.wait();
      transactions.commit();
    }
    install_call_hook(nullptr);
    EXPECT_TRUE(read_file("a.dls") == expected_a) << "a.dls out of order or cut";
    EXPECT_TRUE(read_file("b.dls") == expected_b) << "b.dls out of order or cut";
    EXPECT_EQ(read_file(kLedger), lines_of_first(12, false));
  }
}

// A day file closed and opened again while its bytes are held for the write behind the run
// keeps what it would keep when they are written at once: its last byte is then theirs, and no
// end mark is cut (the one left of two is the file's byte).
TEST_F(ArchiveCommitTest, AFileOpenedAgainWhileItsBytesAreHeldLosesNoEndMark) {
  for (int round = 0; round < 10; ++round) {
    for (const bool behind : {false, true}) {
      SCOPED_TRACE(std::to_string(round) + (behind ? " behind the run" : " at once"));
      write_file(kLedger, "");
      std::filesystem::remove("ketra.fpr");
      write_file("end.dls", "old\r\n\x1A\x1A");
      ArchiveTransactions transactions{kLedger, {4}, kFirstEightAlone};
      if (behind) record_twelve(transactions, 1, 9);
      transactions.begin("end.gz");
      for (const char* line : {"a", "b"}) {
        channel_open(4, "end.dls", "A");
        channel_print(4, {line}, LineEnd::kYes);
        channel_close(4);
      }
      transactions.wait_for_room();
      transactions.record("end.gz", "");
      transactions.commit();
      EXPECT_EQ(read_file("end.dls"), "old\r\n\x1A" "a\r\nb\r\n");
    }
  }
}

// An archive not handled after the eighth, whose error record is written behind the run: the
// record is on disk before the journal lets the archive go, and a write of it that fails is
// raised there.
TEST_F(ArchiveCommitTest, AnArchiveNotHandledBehindTheRunHasItsRecordWrittenFirst) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "disk full" : "written");
    write_file(kLedger, "");
    std::filesystem::remove("ketra.fpr");
    write_file("ketra.err", "");
    ArchiveTransactions transactions{kLedger, {4, 5}, kFirstEightAlone};
    record_twelve(transactions, 1, 9);
    transactions.begin("10.gz");
    channel_open(5, "ketra.err", "A");
    channel_print(5, {"KETRA 10.gz"}, LineEnd::kYes);
    if (full) arm_fault({FaultOperation::kWrite, "ketra.err", ENOSPC});
    // Still open: the bytes leave the channel inside leave_unhandled.
    const ErrorNumber error = error_of([&] { transactions.leave_unhandled(); });
    channel_close(5);
    if (full) {
      EXPECT_EQ(error, kErrDiskFull);
      EXPECT_THROW(transactions.abandon(std::make_exception_ptr(BreakEnding{})), BreakEnding);
      EXPECT_EQ(read_file("ketra.err"), "");
    } else {
      EXPECT_EQ(error, kErrNone);
      transactions.commit();
      EXPECT_EQ(read_file("ketra.err"), "KETRA 10.gz\r\n");
    }
    EXPECT_EQ(read_file(kLedger), lines_of_first(9, false));
    EXPECT_EQ(read_file("ketra.jnl"), "");
    clear_faults();
  }
}

// What channels without a guard made and wrote before the archives goes on disk with the first
// archive's record: the ledger that the selection made counts only once its directory entry is
// on disk, and the archive's own files made no new entry.
TEST_F(ArchiveCommitTest, WhatWasWrittenBeforeTheArchivesReachesTheDiskWithTheFirstRecord) {
  write_file("ketra.jnl", "");
  write_file("1.dls", "old\r\n");
  std::filesystem::remove(kLedger);
  channel_open(5, kLedger, "R");  // as prepare_ledger makes it
  channel_close(5);
  arm_fault({FaultOperation::kSync, ".", EIO});
  ArchiveTransactions transactions{kLedger, {4}, kFirstEightAlone};
  transactions.begin("1.gz");
  channel_open(4, "1.dls", "A");
  channel_print(4, {"line 1"}, LineEnd::kYes);
  channel_close(4);
  transactions.record("1.gz", "");
  EXPECT_EQ(error_of([&] { transactions.wait(); }), kErrDeviceIo);
  EXPECT_EQ(read_file(kLedger), "") << "no record before the ledger's entry is on disk";
  EXPECT_EQ(unfired_fault_count(), 0u);
}

// An archive left waiting for its pair when the batch before it fails is never recorded, also
// once the failure has been raised and the ending records what still waits.
TEST_F(ArchiveCommitTest, NothingIsRecordedBehindAFailureOnceItIsRaised) {
  write_file(kLedger, "");
  std::filesystem::remove("ketra.fpr");
  arm_fault({FaultOperation::kSync, "10.dls", EIO});
  ArchiveTransactions transactions{kLedger, {4}, kFirstEightAlone};
  // Archives 9 and 10 go to the worker together, which syncs 9.dls before it fails on 10.dls;
  // 11 waits for a pair meanwhile, unless the failure came before it was handed over.
  ErrorNumber error = error_of([&] { record_twelve(transactions, 1, 11); });
  for (int tries = 0; error == kErrNone && tries < 2000; ++tries) {
    error = error_of([&] { transactions.check(); });
    if (error == kErrNone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(error, kErrDeviceIo);
  EXPECT_THROW(transactions.abandon(std::make_exception_ptr(BreakEnding{})), BreakEnding);
  EXPECT_EQ(read_file(kLedger), lines_of_first(8, false));
  EXPECT_EQ(read_file("ketra.fpr"), lines_of_first(8, true));
  for (const char* day : {"9.dls", "10.dls", "11.dls"}) EXPECT_EQ(read_file(day), "") << day;
  EXPECT_EQ(read_file("ketra.jnl"), "");
}

}  // namespace
}  // namespace ketra
