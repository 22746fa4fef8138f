// One run at a time in a working directory: a run that finds another one there says so after the
// banner and ends with status 75, touching no file; the run that holds the directory completes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "corpus/log_corpus.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::crlf_lines;
using ketra_test::read_file;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

const std::string kBusyConsole =
    ketra_test::banner_lines() + crlf_lines({"Ketra l\x84uft bereits in diesem Verzeichnis."});

// Every entry of the working directory with its size and time of change: what "no file
// touched" compares.
std::map<std::string, std::string> directory_state() {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::directory_iterator(fs::current_path())) {
    const auto changed = entry.last_write_time().time_since_epoch().count();
    const auto size = entry.is_regular_file() ? entry.file_size() : 0;
    state[entry.path().filename().string()] = std::to_string(size) + "@" + std::to_string(changed);
  }
  return state;
}

class DirectoryLock : public ::testing::Test {
 protected:
  void SetUp() override {
    ketra_corpus::CorpusOptions options;
    options.directory = dir_.path() / "logs";
    options.gzip_level = 1;
    options.days = 2;
    options.bytes_per_day = 8'000'000;
    ketra_corpus::write_corpus(options);
    fs::create_directories("work");
    fs::current_path("work");
    write_file("ketra.pfd", (dir_.path() / "logs").string() + "\r\n");
  }
  ScopedTempDir dir_;
};

TEST_F(DirectoryLock, ARunFindingTheDirectoryLockedEndsWithStatus75) {
  const int held = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const auto before = directory_state();
  const auto busy = run_ketra(fs::current_path());
  EXPECT_EQ(busy.status, 75);
  EXPECT_EQ(busy.output, kBusyConsole);
  EXPECT_EQ(directory_state(), before) << "a file was touched";
  close(held);

  const auto later = run_ketra(fs::current_path());
  EXPECT_EQ(later.status, 0) << later.output;
  EXPECT_FALSE(read_file("20150517.dls").empty());
}

TEST_F(DirectoryLock, TwoRunsAtOnceTheSecondLeavesTheFirstToComplete) {
  const fs::path reference = dir_.path() / "reference";
  fs::create_directories(reference);
  write_file(reference / "ketra.pfd", (dir_.path() / "logs").string() + "\r\n");
  ASSERT_EQ(run_ketra(reference).status, 0);

  ketra_test::Child first({.program = {KETRA_BINARY}});
  ASSERT_TRUE(first.wait_until([] { return fs::exists("20150517.dls"); })) << first.output();
  // Held still, the first run keeps the directory while the second one tries.
  first.send_signal(SIGSTOP);
  ASSERT_TRUE(first.wait_for_stop());
  const auto before = directory_state();
  const auto second = run_ketra(fs::current_path());
  EXPECT_EQ(directory_state(), before) << "a file was touched";
  first.send_signal(SIGCONT);
  EXPECT_EQ(second.status, 75);
  EXPECT_EQ(second.output, kBusyConsole);

  ASSERT_TRUE(first.wait_for_end(std::chrono::seconds(60)));
  EXPECT_EQ(first.status(), 0) << first.output();
  for (const char* name : {"20150517.dls", "20150518.dls", "ketra.shn"}) {
    EXPECT_EQ(read_file(name), read_file(reference / name)) << name;
  }
}

}  // namespace
