// Acting on requests: the order of handling, the pause held and released, a break while held.
#include "support/runtime/statement_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/signals_posix.h"
#include "run_util.h"
#include "support/runtime/ending.h"
#include "support/console/keyboard_watch.h"
#include "support/console/printer_echo.h"

namespace ketra {
namespace {

using std::chrono::milliseconds;

// Each test starts with nothing pending, not paused, and the echo off on a printer file.
class TakeRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pending_requests.store(0);
    ketra_test::write_file(printer_, "");
    set_printer_device_for_tests(printer_.string());
  }
  void TearDown() override {
    if (printer_echo_on()) printer_echo_switch();
    keyboard_watch_set_paused(false);
    g_pending_requests.store(0);
    set_printer_device_for_tests("/dev/lp0");
  }

  // Posts `requests` from another thread after a while, noting first that it did.
  std::thread post_later(unsigned requests) {
    return std::thread([this, requests] {
      std::this_thread::sleep_for(milliseconds(100));
      posted_.fetch_add(1);
      post_request(requests);
    });
  }

  ketra_test::ScopedTempDir dir_;
  std::filesystem::path printer_ = dir_.path() / "printer";
  std::atomic<int> posted_{0};
};

TEST_F(TakeRequests, PrinterEchoSwitchesOnAndOff) {
  g_pending_requests.store(kRequestPrinterEcho);
  statement_check();
  EXPECT_TRUE(printer_echo_on());
  g_pending_requests.store(kRequestPrinterEcho);
  statement_check();
  EXPECT_FALSE(printer_echo_on());
}

TEST_F(TakeRequests, PrinterEchoStaysOffWhenThePrinterCannotBeOpened) {
  set_printer_device_for_tests((dir_.path() / "no-such-dir" / "lp0").string());
  g_pending_requests.store(kRequestPrinterEcho);
  statement_check();
  EXPECT_FALSE(printer_echo_on());
}

TEST_F(TakeRequests, EchoIsSwitchedBeforeTheBreakEndsTheRun) {
  g_pending_requests.store(kRequestPrinterEcho | kRequestBreak);
  EXPECT_THROW(statement_check(), BreakEnding);
  EXPECT_TRUE(printer_echo_on());
  EXPECT_EQ(g_pending_requests.load(), 0u);
}

TEST_F(TakeRequests, BreakRecordedWithThePauseRequestEndsTheRun) {
  // Both were typed before the pause began, so the break is not one made while held.
  g_pending_requests.store(kRequestPause | kRequestBreak);
  EXPECT_THROW(statement_check(), BreakEnding);
}

TEST_F(TakeRequests, PauseHoldsUntilTheNextPauseRequest) {
  g_pending_requests.store(kRequestPause);
  std::thread key = post_later(kRequestPause);
  statement_check();
  EXPECT_EQ(posted_.load(), 1) << "returned before the pause ended";
  key.join();
  EXPECT_EQ(g_pending_requests.load(), 0u);
}

TEST_F(TakeRequests, BreakWhileHeldEndsThePauseNotTheRun) {
  g_pending_requests.store(kRequestPause);
  std::thread signal = post_later(kRequestBreak);
  EXPECT_NO_THROW(statement_check());
  EXPECT_EQ(posted_.load(), 1);
  signal.join();
  EXPECT_NO_THROW(statement_check()) << "the break was used up by the pause";
}

TEST_F(TakeRequests, TerminateWhileHeldEndsTheRun) {
  g_pending_requests.store(kRequestPause);
  std::thread signal = post_later(kRequestTerminate);
  EXPECT_THROW(statement_check(), BreakEnding);
  signal.join();
}

TEST_F(TakeRequests, EchoWhileHeldSwitchesTheEchoAndTheProgramStaysHeld) {
  g_pending_requests.store(kRequestPause);
  std::thread echo = post_later(kRequestPrinterEcho);
  std::thread key([this] {
    std::this_thread::sleep_for(milliseconds(300));
    posted_.fetch_add(1);
    post_request(kRequestPause);
  });
  statement_check();
  EXPECT_EQ(posted_.load(), 2) << "returned before the pause ended";
  echo.join();
  key.join();
  EXPECT_TRUE(printer_echo_on());
}

TEST_F(TakeRequests, KeysWhileHeldEndThePauseThroughTheWatch) {
  // The pause flag that the watch sees is the one take_requests holds.
  g_pending_requests.store(kRequestPause);
  std::thread key([this] {
    std::this_thread::sleep_for(milliseconds(100));
    posted_.fetch_add(1);
    keyboard_watch_take_keys("q");
  });
  statement_check();
  EXPECT_EQ(posted_.load(), 1);
  key.join();
  keyboard_watch_take_keys("q");
  EXPECT_EQ(g_pending_requests.load(), 0u) << "not paused any more: a letter means nothing";
}

}  // namespace
}  // namespace ketra
