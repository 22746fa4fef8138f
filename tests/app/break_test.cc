// A break (SIGINT) and the pause during whole runs of the real binary: where the run ends, what
// its files hold, that the next run handles the archive again, when the ending waits for a key.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "corpus/log_corpus.h"
#include "probe_util.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using ketra_test::read_file;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::write_file;

constexpr const char* kSmallArchive = "ex0117052015.gz";
constexpr const char* kLargeArchive = "ex0118052015.gz";
constexpr const char* kSmallDay = "20150517.dls";
constexpr const char* kLargeDay = "20150518.dls";

// The archives of every run here: a small one of 17 May, then a large one of 18 May that takes
// long enough to be broken off while it is handled. Made once; the day files of a complete run
// of them are kept as the reference.
class BreakRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    archives_ = new ScopedTempDir;
    ketra_corpus::CorpusOptions options;
    options.directory = archives_->path() / "logs";
    options.gzip_level = 1;
    options.bytes_per_day = 20'000;
    ketra_corpus::write_corpus(options);
    options.first_day = 18;
    options.bytes_per_day = 40'000'000;
    ketra_corpus::write_corpus(options);

    const fs::path reference = archives_->path() / "reference";
    fs::create_directories(reference);
    write_file(reference / "ketra.pfd", (archives_->path() / "logs").string() + "\r\n");
    reference_status_ = run_ketra(reference).status;
    small_day_ = read_file(reference / kSmallDay);
    large_day_ = read_file(reference / kLargeDay);
  }
  static void TearDownTestSuite() {
    delete archives_;
    archives_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(reference_status_, 0);
    ASSERT_FALSE(large_day_.empty());
    write_file("ketra.pfd", (archives_->path() / "logs").string() + "\r\n");
  }

  static ScopedTempDir* archives_;
  static int reference_status_;
  static std::string small_day_;
  static std::string large_day_;
  ScopedTempDir dir_;
};

ScopedTempDir* BreakRun::archives_ = nullptr;
int BreakRun::reference_status_ = -1;
std::string BreakRun::small_day_;
std::string BreakRun::large_day_;

using ketra_test::Child;
using ketra_test::Stream;

// A run of the binary in the current directory that the test can interrupt; a terminal given
// becomes the run's controlling terminal.
ketra_test::ChildOptions ketra_run(Stream input, Stream output) {
  return {.program = {KETRA_BINARY}, .input = input, .output = output};
}

std::int64_t size_of(const char* name) {
  std::error_code missing;
  const auto size = fs::file_size(name, missing);
  return missing ? -1 : static_cast<std::int64_t>(size);
}

bool ledger_names(const char* archive) {
  return read_file("ketra.shn").find(archive) != std::string::npos;
}

TEST_F(BreakRun, BreakEndsTheRunAndTheNextRunHandlesTheArchiveAgain) {
  struct Case {
    const char* phase;
    std::function<bool()> reached;
  } cases[] = {
      {"unpacking", [] { return ledger_names(kSmallArchive); }},
      {"converting lines", [] { return size_of(kLargeDay) > 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    for (const char* work : {kSmallDay, kLargeDay, "ketra.shn", "ketra", "ketra.gz"}) {
      fs::remove(work);
    }
    Child run(ketra_run(Stream::kNull, Stream::kPipe));
    ASSERT_TRUE(run.wait_until(c.reached)) << run.output();
    run.send_signal(SIGINT);
    ASSERT_TRUE(run.wait_for_end());

    EXPECT_EQ(run.status(), 130) << run.output();
    const std::string& shown = run.output();
    EXPECT_EQ(shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 14)),
              "*Unterbrochen*");
    EXPECT_TRUE(ledger_names(kSmallArchive));
    EXPECT_FALSE(ledger_names(kLargeArchive)) << "an archive broken off is not done";
    EXPECT_EQ(read_file(kSmallDay), small_day_);
    // The archive broken off is put back: its day file holds none of its lines.
    EXPECT_EQ(read_file(kLargeDay), "");

    const auto next = run_ketra(dir_.path());
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_TRUE(ledger_names(kLargeArchive));
    EXPECT_EQ(read_file(kSmallDay), small_day_) << "the first archive was handled once";
    EXPECT_EQ(read_file(kLargeDay), large_day_) << "the second archive was handled once";
  }
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST_F(BreakRun, PauseOnTheTerminalHoldsTheRunUntilAKey) {
  if (const auto why = ketra_test::pseudo_terminal_unavailable()) GTEST_SKIP() << *why;
  Child run(ketra_run(Stream::kTerminal, Stream::kTerminal));
  ASSERT_TRUE(run.wait_until([] { return size_of(kLargeDay) > 0; })) << run.output();
  run.type("\x13");
  // Held: the day file, written in large blocks while the run goes on, stops growing.
  std::int64_t size = -1;
  ASSERT_TRUE(run.wait_until(
      [&] {
        size = size_of(kLargeDay);
        run.pause_for(std::chrono::milliseconds(200));
        return size_of(kLargeDay) == size;
      },
      std::chrono::seconds(5)))
      << run.output();
  run.pause_for(std::chrono::milliseconds(700));
  EXPECT_EQ(size_of(kLargeDay), size);
  EXPECT_FALSE(run.ended());

  run.type("q");
  ASSERT_TRUE(run.wait_for_end()) << run.output();
  EXPECT_EQ(run.status(), 0) << run.output();
  EXPECT_EQ(read_file(kLargeDay), large_day_);
  EXPECT_TRUE(ledger_names(kLargeArchive));
  EXPECT_TRUE(same_settings(run.terminal_settings(), run.terminal_settings_at_start()))
      << "terminal settings not put back";
}

TEST_F(BreakRun, KeyWaitAfterABreakOnlyWhenInputAndOutputAreTheTerminal) {
  if (const auto why = ketra_test::pseudo_terminal_unavailable()) GTEST_SKIP() << *why;
  struct Case {
    const char* name;
    Stream input;
    Stream output;
    bool waits;
  } cases[] = {
      {"input and output redirected", Stream::kNull, Stream::kPipe, false},
      {"input from the terminal, output redirected", Stream::kTerminal, Stream::kPipe, false},
      {"input redirected, output to the terminal", Stream::kNull, Stream::kTerminal, false},
      {"input and output the terminal", Stream::kTerminal, Stream::kTerminal, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* work : {kSmallDay, kLargeDay, "ketra.shn"}) fs::remove(work);
    Child run(ketra_run(c.input, c.output));
    ASSERT_TRUE(run.wait_until([] { return size_of(kLargeDay) > 0; })) << run.output();
    run.send_signal(SIGINT);
    if (c.waits) {
      ASSERT_TRUE(run.wait_until([&] {
        return run.output().find("Beliebige Taste zum Fortsetzen") != std::string::npos;
      })) << run.output();
      EXPECT_FALSE(run.wait_for_end(std::chrono::milliseconds(700))) << "ended without a key";
      run.type("k");
    }
    ASSERT_TRUE(run.wait_for_end(std::chrono::seconds(10))) << "waited for a key\n" << run.output();
    EXPECT_EQ(run.status(), 130);
    EXPECT_NE(run.output().find("*Unterbrochen*"), std::string::npos) << run.output();
  }
}

}  // namespace
