// Recording archives behind the run: the ledger lines in order, each after its archive's files
// are on disk; the same bytes without a thread; a failure that stops every later record and is
// reported where the run asks.
#include "record/commit_thread.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>

#include "failure_util.h"
#include "journal_util.h"
#include "platform/fault_seam.h"
#include "run_util.h"
#include "record/archive_transactions.h"
#include "support/files/channel.h"

namespace ketra {
namespace {

using ketra_test::error_of;
using ketra_test::read_file;
using ketra_test::write_file;

constexpr const char* kLedger = "ketra.shn";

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
    if (refused) arm_fault({FaultOperation::kThread, kLedger});
    {
      ArchiveTransactions transactions{kLedger, {4}};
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
    ArchiveTransactions transactions{kLedger, {4}};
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

}  // namespace
}  // namespace ketra
