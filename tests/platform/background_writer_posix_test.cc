// The background writer with its thread and without one: the same bytes, failures reported,
// and the tools that write through it.
#include "platform/background_writer_posix.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_util.h"
#include "fault/fault_seam.h"
#include "platform/system_file_posix.h"
#include "run_util.h"
#include "tools/gzip_tool.h"
#include "tools/unix2dos_tool.h"

namespace ketra {
namespace {

using ketra_test::read_file;
using ketra_test::write_file;

class BackgroundWriterTest : public ::testing::TestWithParam<bool> {
 protected:
  // With the parameter false, the writer is refused its thread.
  void SetUp() override {
    if (!GetParam()) arm_fault(thread_refusal(ThreadRole::kBackgroundWriter));
    // Never fires; names the descriptors opened from here on.
    arm_fault({FaultOperation::kRename, "never.renamed"});
  }
  void TearDown() override { clear_faults(); }
  bool threaded() const { return GetParam(); }
  ketra_test::ScopedTempDir dir_;
};

// Hands `pieces` to a writer on file "out" in turn. False, with the errno, at the first failure.
bool write_pieces(const std::vector<std::string>& pieces, std::size_t block_size, int& error) {
  FileDescriptor out(system_open_new("out"));
  BackgroundWriter writer(out.get(), block_size);
  for (const std::string& piece : pieces) {
    std::memcpy(writer.block(), piece.data(), piece.size());
    if (!writer.submit(piece.size(), error)) return false;
  }
  return writer.finish(error);
}

TEST_P(BackgroundWriterTest, WritesEveryBlockInTurn) {
  const std::vector<std::string> pieces = {"first ", "", std::string(4096, 'x'), "second", "!"};
  std::string want;
  for (const std::string& piece : pieces) want += piece;
  int error = 0;
  ASSERT_TRUE(write_pieces(pieces, 4096, error)) << error;
  EXPECT_EQ(read_file("out"), want);
  // A refused thread was asked for: the fault has fired.
  EXPECT_EQ(unfired_fault_count(), 1u);
}

TEST_P(BackgroundWriterTest, AFailedWriteIsReportedAndNothingAfterItWritten) {
  arm_fault({FaultOperation::kWrite, "out", ENOSPC, 1});
  int error = 0;
  EXPECT_FALSE(write_pieces({"one", "two", "three", "four"}, 16, error));
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(read_file("out"), "one");
}

INSTANTIATE_TEST_SUITE_P(ThreadOrNot, BackgroundWriterTest, ::testing::Bool(),
                         [](const auto& param_info) {
                           return param_info.param ? "Threaded" : "InCaller";
                         });

TEST(BackgroundWriterInCaller, EachBlockIsWrittenBySubmit) {
  ketra_test::ScopedTempDir dir;
  arm_fault({FaultOperation::kThread, "*", EAGAIN});
  FileDescriptor out(system_open_new("out"));
  BackgroundWriter writer(out.get(), 16);
  int error = 0;
  std::memcpy(writer.block(), "abc", 3);
  ASSERT_TRUE(writer.submit(3, error));
  EXPECT_EQ(read_file("out"), "abc");
  std::memcpy(writer.block(), "de", 2);
  ASSERT_TRUE(writer.submit(2, error));
  EXPECT_EQ(read_file("out"), "abcde");
  EXPECT_TRUE(writer.finish(error));
  clear_faults();
}

// The thread and its blocks are made once and lent in turn: a writer must find neither the
// failure nor the descriptor of the one before, blocks big enough after smaller ones, and a
// thread of its own while another writer holds the lent one.
TEST(BackgroundWriterLent, EachWriterStartsAfresh) {
  ketra_test::ScopedTempDir dir;
  int error = 0;
  arm_fault({FaultOperation::kWrite, "out", EIO, 0});
  EXPECT_FALSE(write_pieces({"lost"}, 8, error));
  EXPECT_EQ(error, EIO);
  clear_faults();
  const std::string large(1 << 16, 'L');
  ASSERT_TRUE(write_pieces({"small", large, large}, large.size(), error)) << error;
  EXPECT_EQ(read_file("out"), "small" + large + large);
  FileDescriptor first_file(system_open_new("first"));
  FileDescriptor second_file(system_open_new("second"));
  BackgroundWriter first(first_file.get(), 8);
  {
    BackgroundWriter second(second_file.get(), 8);
    for (BackgroundWriter* writer : {&first, &second, &first, &second}) {
      const char* const piece = writer == &first ? "1st" : "2nd";
      std::memcpy(writer->block(), piece, 3);
      ASSERT_TRUE(writer->submit(3, error)) << error;
    }
    ASSERT_TRUE(second.finish(error)) << error;
  }
  ASSERT_TRUE(first.finish(error)) << error;
  EXPECT_EQ(read_file("first"), "1st1st");
  EXPECT_EQ(read_file("second"), "2nd2nd");
}

// A forked child has no copy of the parent's writing thread: its writers must not wait for it.
TEST(BackgroundWriterLent, AForkedChildWritesThroughAThreadOfItsOwn) {
  ketra_test::ScopedTempDir dir;
  int error = 0;
  ASSERT_TRUE(write_pieces({"parent"}, 8, error)) << error;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a writer left waiting ends the child rather than the suite
    int child_error = 0;
    const bool written = write_pieces({"child", "!"}, 8, child_error);
    _exit(written && read_file("out") == "child!" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// gzip.exe and unix2dos.exe write the same bytes when their writers get no thread.
TEST(BackgroundWriterInCaller, ToolsWriteTheSameBytes) {
  ketra_test::ScopedTempDir dir;
  std::string log;
  std::string converted;
  for (int i = 0; i < 300000; ++i) {
    log += "line " + std::to_string(i) + "\n";
    converted += "line " + std::to_string(i) + "\r\n";
  }
  for (const bool threaded : {true, false}) {
    if (!threaded) {
      for (int writer = 0; writer < 2; ++writer) arm_fault({FaultOperation::kThread, "*", EAGAIN});
    }
    write_file("ketra.gz", ketra_test::gzip_member(log));
    std::string console;
    run_gzip_tool({"-dN", "ketra"}, console);
    run_unix2dos_tool({"ketra"}, console);
    EXPECT_EQ(console, "unix2dos: ketra -> unix2dos.out\r\n") << threaded;
    EXPECT_TRUE(read_file("ketra") == log) << threaded;
    EXPECT_TRUE(read_file("unix2dos.out") == converted) << threaded;
    EXPECT_EQ(unfired_fault_count(), 0u) << threaded;
    clear_faults();
  }
}

}  // namespace
}  // namespace ketra
