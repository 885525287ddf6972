// The asynchronous task runtime: a pool of worker threads that runs detached
// tasks. A task that throws ends alone; the pool and the program go on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "orvel/app.h"

namespace orvel {

class Runtime {
 public:
  // `workers` 0 means one per core (at least two).
  explicit Runtime(std::size_t workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(Task task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orvel
