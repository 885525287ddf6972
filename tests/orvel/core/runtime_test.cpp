#include "orvel/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

namespace {

// The owner may destroy the runtime as soon as the task it waited for has
// run, while the thread that spawned that task may still be inside spawn.
TEST(Runtime, MayBeDestroyedOnceASpawnedTaskHasRun) {
  for (int round = 0; round < 500; ++round) {
    auto runtime = std::make_unique<orvel::Runtime>(1);
    std::promise<void> ran;
    std::thread spawner([&ran, shared = runtime.get()] { shared->spawn([&ran] { ran.set_value(); }); });
    ran.get_future().wait();
    runtime.reset();
    spawner.join();
  }
}

}  // namespace
