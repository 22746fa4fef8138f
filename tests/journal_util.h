// The fixture of the tests that journal archives: a temporary working directory, and after each
// test no fault armed and no channel open, whatever the test left behind.
#pragma once

#include <gtest/gtest.h>

#include "failure_util.h"
#include "fault/fault_seam.h"
#include "run_util.h"
#include "support/files/channel.h"

namespace ketra_test {

class JournalFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    ketra::clear_faults();
    error_of([] { ketra::close_all_channels(); });
  }
  ScopedTempDir dir_;
};

}  // namespace ketra_test
