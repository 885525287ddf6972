#include "orvel/exit_cleanup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExitCleanup, RunsEachLiveRegistrationOnceNewestFirst) {
  std::string order;
  orvel::ExitCleanup first([&] { order += "1"; });
  orvel::ExitCleanup released([&] { order += "x"; });
  orvel::ExitCleanup second([&] { order += "2"; });
  released.release();
  {
    orvel::ExitCleanup gone([&] { order += "y"; });
  }
  // A registration moved elsewhere runs once, from its new owner.
  orvel::ExitCleanup moved = std::move(second);
  EXPECT_FALSE(second.registered());

  orvel::run_exit_cleanups();
  orvel::run_exit_cleanups();
  EXPECT_EQ(order, "21");
  // The registrations that ran are gone: destroying them runs nothing.
}

TEST(ExitCleanup, AFailingCleanupDoesNotStopTheOthers) {
  bool ran = false;
  orvel::ExitCleanup later([&] { ran = true; });
  orvel::ExitCleanup failing([] { throw std::runtime_error("disk gone"); });
  orvel::run_exit_cleanups();
  EXPECT_TRUE(ran);
}

}  // namespace
