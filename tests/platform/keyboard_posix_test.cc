// The terminal keyboard on a pseudo-terminal (skipped where none can be had): key mode set and
// put back, the reader thread, the printer device.
#include "platform/keyboard_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "probe_util.h"
#include "run_util.h"

namespace ketra {
namespace {

// Holds both ends of a pseudo-terminal: the code under test gets the slave as its terminal, while
// the test types on the master. slave_ is opened last, so ok() is true only when every earlier
// step succeeded too. The object owns both descriptors and closes them, which is why it cannot be
// copied.
class PseudoTerminal {
 public:
  // Returns early on failure and leaves slave_ at -1 for ok() to report. The slave can be opened
  // only after grantpt and unlockpt, and O_NOCTTY keeps either end from becoming the controlling
  // terminal of the test process.
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  int terminal() const { return slave_; }
  // A failed ASSERT here leaves only this function; the calling test is marked failed but runs on.
  void type(std::string_view keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  termios settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Compares field by field, since a byte comparison of the structs would also take in padding. Line
// speeds held outside the flag words are not compared.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(KeyboardMode, KeysUnechoedAndUneditedWhileSignalsAndOutputStay) {
  if (const auto why = ketra_test::pseudo_terminal_unavailable()) GTEST_SKIP() << *why;
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  const termios before = pty.settings();
  // If the terminal did not start in line mode, finding ICANON cleared later would prove nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);

  ASSERT_TRUE(keyboard_mode_begin(pty.terminal()));
  const termios keys = pty.settings();
  EXPECT_FALSE(keys.c_lflag & ICANON);
  EXPECT_FALSE(keys.c_lflag & ECHO);
  // With IXON set, the terminal would take Ctrl+S and Ctrl+Q for flow control and the program
  // would never read them.
  EXPECT_FALSE(keys.c_iflag & IXON);
  EXPECT_EQ(keys.c_lflag & ISIG, before.c_lflag & ISIG);
  EXPECT_EQ(keys.c_oflag, before.c_oflag);

  keyboard_mode_end();
  EXPECT_TRUE(same_settings(pty.settings(), before));
}

TEST(KeyboardMode, GiveBackAndTakeAgainFollowWhetherKeyModeIsWanted) {
  if (const auto why = ketra_test::pseudo_terminal_unavailable()) GTEST_SKIP() << *why;
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  const termios before = pty.settings();
  ASSERT_TRUE(keyboard_mode_begin(pty.terminal()));

  keyboard_mode_give_back();
  EXPECT_TRUE(same_settings(pty.settings(), before)) << "given back for a stop";
  keyboard_mode_take_again();
  EXPECT_FALSE(pty.settings().c_lflag & ICANON) << "taken again after continuing";

  keyboard_mode_end();
  keyboard_mode_take_again();
  EXPECT_TRUE(same_settings(pty.settings(), before)) << "ended: a continue changes nothing";
}

TEST(KeyboardMode, SettingsChangedWhileGivenBackAreKeptOnTheNextGiveBack) {
  if (const auto why = ketra_test::pseudo_terminal_unavailable()) GTEST_SKIP() << *why;
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(keyboard_mode_begin(pty.terminal()));
  keyboard_mode_give_back();
  // The shell may change the terminal while the program is stopped.
  termios changed = pty.settings();
  // One flag now differs from the settings seen at the start, so putting back the copy made by
  // keyboard_mode_begin would fail the last comparison. Taking key mode again has to save the
  // settings afresh.
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
  ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &changed), 0);
  keyboard_mode_take_again();
  keyboard_mode_end();
  EXPECT_TRUE(same_settings(pty.settings(), changed));
}

// A pipe is a valid descriptor but no terminal, so key mode is refused. Ending it afterwards is
// called all the same, as a caller that ignores the refusal would do.
TEST(KeyboardMode, NoTerminalNoKeyMode) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(keyboard_mode_begin(fds[0]));
  keyboard_mode_end();
  close(fds[0]);
  close(fds[1]);
}

// What the reader handed on, for the test thread to wait for.
struct Received {
  std::mutex lock;
  std::condition_variable changed;
  std::string keys;
};
// Global because the callback receives nothing but the keys and has no argument for a context.
Received g_received;

// Runs on the reader thread. It appends, since keys typed together may arrive in several pieces.
void receive(std::string_view keys) {
  const std::lock_guard<std::mutex> hold(g_received.lock);
  g_received.keys.append(keys);
  g_received.changed.notify_all();
}

// The condition is tested before the first wait, so keys that came earlier are not missed. It asks
// for equality: one key too many also runs into the time limit and gives false.
bool received_within(std::string_view want, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(g_received.lock);
  return g_received.changed.wait_for(hold, limit, [&] { return g_received.keys == want; });
}

TEST(KeyReader, HandsOnTypedKeysUntilStopped) {
  if (const auto why = ketra_test::pseudo_terminal_unavailable()) GTEST_SKIP() << *why;
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // No reader runs yet, so the lock is not needed here.
  g_received.keys.clear();
  ASSERT_TRUE(keyboard_mode_begin(pty.terminal()));
  ASSERT_TRUE(key_reader_start(pty.terminal(), receive));

  // The byte \x13 is Ctrl+S, which arrives only because key mode has switched flow control off.
  pty.type("a\x13\x10");
  EXPECT_TRUE(received_within("a\x13\x10", std::chrono::seconds(5))) << g_received.keys;

  // Stopping ends a reader that is waiting for keys; what is typed afterwards stays unread.
  key_reader_stop();
  pty.type("z");
  // Key mode is still on, so the single byte can be read without a newline; keyboard_mode_end
  // therefore comes after the read.
  pollfd typed{pty.terminal(), POLLIN, 0};
  ASSERT_EQ(poll(&typed, 1, 5000), 1);
  char left = 0;
  EXPECT_EQ(read(pty.terminal(), &left, 1), 1);
  EXPECT_EQ(left, 'z');
  EXPECT_EQ(g_received.keys, "a\x13\x10");
  keyboard_mode_end();
}

TEST(PrinterDevice, OpenedForWritingButNeverCreated) {
  ketra_test::ScopedTempDir dir;
  const auto missing = dir.path() / "lp0";
  EXPECT_EQ(printer_open(missing.c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(missing));

  ketra_test::write_file(missing, "vorher ");
  const int fd = printer_open(missing.c_str());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "echo", 4), 4);
  printer_close(fd);
  // The old seven bytes are still there and the four new ones follow them, so opening neither
  // shortens the file nor writes at its start.
  EXPECT_EQ(ketra_test::read_file(missing), "vorher echo");
}

}  // namespace
}  // namespace ketra
