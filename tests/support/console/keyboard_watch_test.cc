// The keyboard watch: what keys request, and a program held, released, broken off and echoed
// to the printer on a real terminal (tmux).
#include "support/console/keyboard_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/requests.h"
#include "probe_util.h"
#include "run_util.h"
#include "support/console/console.h"
#include "support/runtime/ending.h"
#include "support/runtime/startup_checks.h"
#include "support/runtime/statement_check.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::read_file;
using ketra_test::write_file;

TEST(KeyboardWatchKeys, RequestsMadeByTheKeysOfOneRead) {
  struct Case {
    const char* name;
    std::string keys;
    bool paused;
    unsigned want;
  } cases[] = {
      {"Ctrl+S", "\x13", false, kRequestPause},
      {"Ctrl+S while paused", "\x13", true, kRequestPause},
      {"Ctrl+P", "\x10", false, kRequestPrinterEcho},
      {"Ctrl+P while paused", "\x10", true, kRequestPrinterEcho | kRequestPause},
      {"letter", "q", false, 0},
      {"letter while paused", "q", true, kRequestPause},
      {"arrow key while paused", "\x1b[A", true, kRequestPause},
      {"Ctrl+S after a letter", "q\x13", false, kRequestPause},
      {"Ctrl+S and Ctrl+P", "\x13\x10", false, kRequestPause | kRequestPrinterEcho},
  };
  for (const auto& c : cases) {
    g_pending_requests.store(0);
    keyboard_watch_set_paused(c.paused);
    keyboard_watch_take_keys(c.keys);
    EXPECT_EQ(g_pending_requests.exchange(0), c.want) << c.name;
  }
  keyboard_watch_set_paused(false);
}

TEST(KeyboardWatch, NoWatchWithoutATerminal) {
  // Standard input is /dev/null in the child: the first check must neither hang nor fail.
  const auto result = ketra_test::run_in_child([] {
    g_pending_requests.store(kRequestStartWatch);
    return run_program([] {
      statement_check();
      keyboard_watch_suspend();
      keyboard_watch_resume();
      console_print({"weiter"});
    });
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "weiter\r\n");
}

// The program that the terminal tests run under tmux, in this same binary: each pass of its
// loop is a statement that shows the pass on the console and writes its number to `progress`,
// until a file `finish` appears.
constexpr const char* kHeldProgramVariable = "KETRA_TEST_HELD_PROGRAM";
fs::path g_held_dir;

void held_program_loop() {
  const int progress = open((g_held_dir / "progress").c_str(), O_WRONLY | O_CREAT, 0644);
  for (long pass = 1;; ++pass) {
    statement_check();
    console_print({"Durchlauf", print_form(static_cast<std::int64_t>(pass))});
    char number[24];
    const int length = std::snprintf(number, sizeof number, "%-20ld", pass);
    [[maybe_unused]] const ssize_t written =
        pwrite(progress, number, static_cast<std::size_t>(length), 0);
    if (fs::exists(g_held_dir / "finish")) program_end();
    if (fs::exists(g_held_dir / "fail")) raise_error(kErrFileNotFound);
    const timespec tick{0, 20'000'000};
    nanosleep(&tick, nullptr);
  }
}

int held_program(const char* dir) {
  g_held_dir = dir;
  set_printer_device_for_tests((g_held_dir / "printer").string());
  if (const auto status = startup_checks()) return *status;
  g_pending_requests.fetch_or(kRequestStartWatch);
  return run_program(held_program_loop);
}

[[maybe_unused]] const bool g_runs_as_held_program = [] {
  if (const char* dir = std::getenv(kHeldProgramVariable)) _exit(held_program(dir));
  return false;
}();

// Runs a program to its end and gives its standard output. Without `output` the program's
// output goes nowhere, so that a server it leaves behind (tmux) holds no pipe open.
int run_tool(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  using ketra_test::Stream;
  const auto result = ketra_test::run_child({.program = arguments,
                                             .output = output ? Stream::kPipe : Stream::kNull,
                                             .error = Stream::kNull});
  if (output != nullptr) *output = result.output;
  return result.status;
}

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One pane of a private tmux server, removed with the server at the end.
class TmuxPane {
 public:
  explicit TmuxPane(const fs::path& dir) : socket_((dir / "tmux.sock").string()) {}
  ~TmuxPane() { tmux({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool start(const std::string& command) {
    return tmux({"new-session", "-d", "-s", "ketra", "-x", "120", "-y", "40", command}) == 0;
  }
  // Keys in tmux's names: "C-s", "q", "Enter".
  void press(const std::string& key) { tmux({"send-keys", "-t", "ketra", key}); }
  void type_line(const std::string& text) {
    tmux({"send-keys", "-t", "ketra", "-l", text});
    press("Enter");
  }
  std::string screen() {
    std::string shown;
    tmux({"capture-pane", "-p", "-t", "ketra", "-S", "-1000"}, &shown);
    return shown;
  }

 private:
  int tmux(std::vector<std::string> arguments, std::string* output = nullptr) {
    arguments.insert(arguments.begin(), {"tmux", "-f", "/dev/null", "-S", socket_});
    return run_tool(arguments, output);
  }

  std::string socket_;
};

fs::path this_binary() { return fs::read_symlink("/proc/self/exe"); }

// A terminal test's directory, pane and the held program's counters.
class HeldOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = ketra_test::tmux_unavailable()) GTEST_SKIP() << *why;
    write_file(dir_.path() / "printer", "");
  }

  // Runs the held program under a shell script in the pane: the terminal settings before and
  // after it, its exit status, and the bytes typed that nobody read.
  void start_script() {
    const std::string d = dir_.path().string();
    std::string script = "cd '" + d + "'\n";
    script += "trap : INT\n";
    script += "stty -g > before\n";
    script += held_command() + "\n";
    script += "echo $? > status.new; mv status.new status\n";
    script += "stty -g > after\n";
    script += "stty -icanon min 0 time 3\n";
    script += "dd bs=256 count=1 of=left 2>/dev/null\n";
    script += "stty \"$(cat before)\"\n";
    script += "touch done\n";
    script += "sleep 600\n";
    write_file(dir_.path() / "pane.sh", script);
    ASSERT_TRUE(pane_.start("bash --norc --noprofile '" + d + "/pane.sh'"));
    ASSERT_TRUE(running());
  }

  // The shell command that starts the held program in the test's directory.
  std::string held_command() {
    return std::string(kHeldProgramVariable) + "='" + dir_.path().string() + "' '" +
           this_binary().string() + "'";
  }

  long progress() {
    const std::string text = read_file(dir_.path() / "progress");
    return text.empty() ? 0 : std::stol(text);
  }
  bool has(const char* name) { return fs::exists(dir_.path() / name); }
  std::string file(const char* name) { return read_file(dir_.path() / name); }

  // True once the program has gone three passes past where it stands now.
  bool running() {
    const long from = progress();
    return eventually([&] { return progress() >= from + 3; });
  }
  // True when the program comes to a halt soon and then makes no pass for a while.
  bool held() {
    const bool halted = eventually([&] {
      const long at = progress();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return progress() == at;
    });
    const long at = progress();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return halted && progress() == at && !has("status");
  }
  // Whether the interactive shell of the pane waits for a command.
  bool prompt_shown() {
    std::string shown = pane_.screen();
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' ')) shown.pop_back();
    return shown.ends_with("\n$");
  }
  void finish_and_wait() {
    write_file(dir_.path() / "finish", "");
    ASSERT_TRUE(eventually([&] { return has("done"); })) << pane_.screen();
  }

  ketra_test::ScopedTempDir dir_;
  TmuxPane pane_{dir_.path()};
};

TEST_F(HeldOnTerminal, PauseHoldsUntilAKeyThatReachesNothingElse) {
  start_script();
  pane_.press("C-s");
  EXPECT_TRUE(held()) << pane_.screen();
  pane_.press("q");
  EXPECT_TRUE(running()) << pane_.screen();
  finish_and_wait();
  EXPECT_EQ(file("status"), "0\n");
  EXPECT_EQ(file("left"), "") << "the key was left for whoever reads next";
  EXPECT_EQ(pane_.screen().find('q'), std::string::npos) << "the key was echoed";
  EXPECT_EQ(file("after"), file("before")) << "terminal settings not put back";
}

TEST_F(HeldOnTerminal, BreakWhileHeldEndsThePauseAndABreakAfterEndsTheRun) {
  start_script();
  pane_.press("C-s");
  ASSERT_TRUE(held()) << pane_.screen();
  pane_.press("C-c");
  EXPECT_TRUE(running()) << "the break while held must end the pause only";
  EXPECT_FALSE(has("status"));

  pane_.press("C-c");
  ASSERT_TRUE(eventually([&] {
    return pane_.screen().find("Beliebige Taste zum Fortsetzen") != std::string::npos;
  })) << pane_.screen();
  EXPECT_NE(pane_.screen().find("*Unterbrochen*"), std::string::npos);
  EXPECT_FALSE(has("status")) << "the break ending waits for a key";
  // Keys typed in the short pause after the prompt are thrown away.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  pane_.press("k");
  ASSERT_TRUE(eventually([&] { return has("done"); })) << pane_.screen();
  EXPECT_EQ(file("status"), "130\n");
  EXPECT_EQ(file("left"), "");
  EXPECT_EQ(file("after"), file("before"));
}

TEST_F(HeldOnTerminal, FailureEndingWaitsForOneKey) {
  start_script();
  write_file(dir_.path() / "fail", "");
  ASSERT_TRUE(eventually([&] {
    return pane_.screen().find("Beliebige Taste zum Fortsetzen") != std::string::npos;
  })) << pane_.screen();
  EXPECT_NE(pane_.screen().find("Datei nicht gefunden in Zeile"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  pane_.press("k");
  ASSERT_TRUE(eventually([&] { return has("done"); }, std::chrono::seconds(3))) << pane_.screen();
  EXPECT_EQ(file("status"), "1\n");
  EXPECT_EQ(file("left"), "");
  EXPECT_EQ(file("after"), file("before"));
}

TEST_F(HeldOnTerminal, PrinterEchoCopiesTheConsoleWhileOn) {
  start_script();
  EXPECT_EQ(file("printer"), "");
  pane_.press("C-p");
  ASSERT_TRUE(eventually([&] { return file("printer").find("Durchlauf") != std::string::npos; }))
      << pane_.screen();
  pane_.press("C-p");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string echoed = file("printer");
  EXPECT_TRUE(running());
  EXPECT_EQ(file("printer"), echoed) << "the second Ctrl+P must end the echo";
  // What was echoed is what the terminal showed: whole lines of the program.
  EXPECT_EQ(echoed.find("Durchlauf"), 0u) << echoed;
  finish_and_wait();
  EXPECT_EQ(file("status"), "0\n");
  EXPECT_EQ(file("after"), file("before"));
}

TEST_F(HeldOnTerminal, StoppedAndContinuedUnderJobControl) {
  const std::string d = dir_.path().string();
  ASSERT_TRUE(pane_.start("env PS1='$ ' bash --norc --noprofile -i"));
  pane_.type_line("cd '" + d + "'; stty -g > before");
  pane_.type_line(held_command());
  ASSERT_TRUE(running()) << pane_.screen();

  pane_.press("C-z");
  // Typed before the shell is back, the line may be dropped with the terminal's input when the
  // stopping program gives the terminal its settings back.
  ASSERT_TRUE(eventually([&] { return prompt_shown(); })) << pane_.screen();
  pane_.type_line("stty -g > stopped; touch stopped.done");
  ASSERT_TRUE(eventually([&] { return has("stopped.done"); })) << pane_.screen();
  EXPECT_EQ(file("stopped"), file("before")) << "terminal settings not given back on the stop";
  EXPECT_TRUE(held()) << "Ctrl+Z must stop the program";

  pane_.type_line("fg");
  ASSERT_TRUE(running()) << pane_.screen();
  pane_.press("C-s");
  EXPECT_TRUE(held()) << "after fg, Ctrl+S must be the pause again";
  pane_.press("q");
  EXPECT_TRUE(running()) << "the pause after fg must end with a key";

  write_file(dir_.path() / "finish", "");
  // Typed before the program has ended, the line would be taken by its watch.
  ASSERT_TRUE(eventually([&] { return prompt_shown(); })) << pane_.screen();
  pane_.type_line("echo $? > status; stty -g > after; touch done");
  ASSERT_TRUE(eventually([&] { return has("done"); })) << pane_.screen();
  EXPECT_EQ(file("status"), "0\n");
  EXPECT_EQ(file("after"), file("before"));
}

}  // namespace
}  // namespace ketra
