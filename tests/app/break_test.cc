// A break (SIGINT) and the pause during whole runs of the real binary: where the run ends, what
// its files hold, that the next run handles the archive again, when the ending waits for a key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "corpus/log_corpus.h"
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

enum class Handle { kNull, kPipe, kTerminal };

// A run of the binary in the current directory that the test can interrupt, with standard
// input and output each /dev/null, a pipe, or one pseudo-terminal (which becomes the run's
// controlling terminal).
class RunningKetra {
 public:
  RunningKetra(Handle input, Handle output) {
    int pipe_fds[2] = {-1, -1};
    int terminal = -1;
    if (input == Handle::kTerminal || output == Handle::kTerminal) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      grantpt(master_);
      unlockpt(master_);
      terminal = open(ptsname(master_), O_RDWR | O_NOCTTY);
      tcgetattr(terminal, &settings_before_);
    }
    if (output == Handle::kPipe && pipe(pipe_fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (terminal >= 0) {
        setsid();
        ioctl(terminal, TIOCSCTTY, 0);
      }
      const int null = open("/dev/null", O_RDWR);
      dup2(input == Handle::kTerminal ? terminal : null, 0);
      dup2(output == Handle::kTerminal ? terminal
           : output == Handle::kPipe   ? pipe_fds[1]
                                       : null,
           1);
      execl(KETRA_BINARY, KETRA_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    if (terminal >= 0) close(terminal);
    if (output == Handle::kPipe) {
      close(pipe_fds[1]);
      output_ = pipe_fds[0];
    } else if (output == Handle::kTerminal) {
      output_ = master_;
    }
  }
  ~RunningKetra() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0 && output_ != master_) close(output_);
    if (master_ >= 0) close(master_);
  }
  RunningKetra(const RunningKetra&) = delete;
  RunningKetra& operator=(const RunningKetra&) = delete;

  void interrupt() { kill(pid_, SIGINT); }
  // The terminal's settings before the run and now (on Linux the master side reports them).
  const termios& settings_before() const { return settings_before_; }
  termios settings_now() const {
    termios now{};
    tcgetattr(master_, &now);
    return now;
  }
  // Collects output for a while.
  void pause_for(std::chrono::milliseconds time) {
    wait_until([] { return false; }, time);
  }
  void type(char key) { ASSERT_EQ(write(master_, &key, 1), 1); }

  // Collects output until `done` holds or the run ends; false when neither comes in time.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (ended()) return done();
      if (std::chrono::steady_clock::now() > until) return false;
      collect(1);
    }
    return true;
  }
  // Waits for the run to end; false when it does not end in time.
  bool wait_for_end(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return wait_until([this] { return ended(); }, limit);
  }
  bool ended() {
    if (status_ >= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    while (collect(0)) {
    }
    return true;
  }
  int status() const { return status_; }
  const std::string& output() const { return output_bytes_; }

 private:
  bool collect(int wait_ms) {
    if (output_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      return false;
    }
    pollfd ready{output_, POLLIN, 0};
    if (poll(&ready, 1, wait_ms) <= 0 || (ready.revents & POLLIN) == 0) return false;
    char bytes[65536];
    const ssize_t got = read(output_, bytes, sizeof bytes);
    if (got <= 0) return false;
    output_bytes_.append(bytes, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  termios settings_before_{};
  int output_ = -1;
  int status_ = -1;
  std::string output_bytes_;
};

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
    RunningKetra run(Handle::kNull, Handle::kPipe);
    ASSERT_TRUE(run.wait_until(c.reached)) << run.output();
    run.interrupt();
    ASSERT_TRUE(run.wait_for_end());

    EXPECT_EQ(run.status(), 130) << run.output();
    const std::string& shown = run.output();
    EXPECT_EQ(shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 14)),
              "*Unterbrochen*");
    EXPECT_TRUE(ledger_names(kSmallArchive));
    EXPECT_FALSE(ledger_names(kLargeArchive)) << "an archive broken off is not done";
    EXPECT_EQ(read_file(kSmallDay), small_day_);
    // Every line written before the break is whole and in order.
    const std::string broken_off = read_file(kLargeDay);
    EXPECT_LT(broken_off.size(), large_day_.size());
    EXPECT_EQ(broken_off, large_day_.substr(0, broken_off.size()));
    EXPECT_TRUE(broken_off.empty() || broken_off.ends_with("\r\n"));

    const auto next = run_ketra(dir_.path());
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_TRUE(ledger_names(kLargeArchive));
    EXPECT_EQ(read_file(kSmallDay), small_day_) << "the first archive was handled once";
    EXPECT_EQ(read_file(kLargeDay), broken_off + large_day_);
  }
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST_F(BreakRun, PauseOnTheTerminalHoldsTheRunUntilAKey) {
  RunningKetra run(Handle::kTerminal, Handle::kTerminal);
  ASSERT_TRUE(run.wait_until([] { return size_of(kLargeDay) > 0; })) << run.output();
  run.type('\x13');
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

  run.type('q');
  ASSERT_TRUE(run.wait_for_end()) << run.output();
  EXPECT_EQ(run.status(), 0) << run.output();
  EXPECT_EQ(read_file(kLargeDay), large_day_);
  EXPECT_TRUE(ledger_names(kLargeArchive));
  EXPECT_TRUE(same_settings(run.settings_now(), run.settings_before()))
      << "terminal settings not put back";
}

TEST_F(BreakRun, KeyWaitAfterABreakOnlyWhenInputAndOutputAreTheTerminal) {
  struct Case {
    const char* name;
    Handle input;
    Handle output;
    bool waits;
  } cases[] = {
      {"input and output redirected", Handle::kNull, Handle::kPipe, false},
      {"input from the terminal, output redirected", Handle::kTerminal, Handle::kPipe, false},
      {"input redirected, output to the terminal", Handle::kNull, Handle::kTerminal, false},
      {"input and output the terminal", Handle::kTerminal, Handle::kTerminal, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* work : {kSmallDay, kLargeDay, "ketra.shn"}) fs::remove(work);
    RunningKetra run(c.input, c.output);
    ASSERT_TRUE(run.wait_until([] { return size_of(kLargeDay) > 0; })) << run.output();
    run.interrupt();
    if (c.waits) {
      ASSERT_TRUE(run.wait_until([&] {
        return run.output().find("Beliebige Taste zum Fortsetzen") != std::string::npos;
      })) << run.output();
      EXPECT_FALSE(run.wait_for_end(std::chrono::milliseconds(700))) << "ended without a key";
      run.type('k');
    }
    ASSERT_TRUE(run.wait_for_end(std::chrono::seconds(10))) << "waited for a key\n" << run.output();
    EXPECT_EQ(run.status(), 130);
    EXPECT_NE(run.output().find("*Unterbrochen*"), std::string::npos) << run.output();
  }
}

}  // namespace
