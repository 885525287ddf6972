#include "orvel/runtime.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace orvel {

Runtime::Runtime(std::size_t workers) {
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void Runtime::spawn(Task task) {
  // Notified under the lock: once a worker may take the task, whoever waits
  // for it may destroy the runtime, and the condition variable with it.
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  wake_.notify_one();
}

void Runtime::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task that fails ends alone: the worker and every other task go on.
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "orvel: a task ended with an error: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "orvel: a task ended with an unknown error\n");
    }
  }
}

}  // namespace orvel
