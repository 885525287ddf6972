#include "orvel/exit_cleanup.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace orvel {

namespace {

struct Registry {
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> work;
};

// Never destroyed: the process may end from any thread while others still
// hold registrations.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

ExitCleanup::ExitCleanup(std::function<void()> work) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  id_ = r.next_id++;
  r.work.emplace(id_, std::move(work));
}

ExitCleanup::ExitCleanup(ExitCleanup&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

ExitCleanup& ExitCleanup::operator=(ExitCleanup&& other) noexcept {
  if (this != &other) {
    release();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

ExitCleanup::~ExitCleanup() { release(); }

void ExitCleanup::release() {
  if (id_ == 0) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.work.erase(id_);
  id_ = 0;
}

void run_exit_cleanups() {
  Registry& r = registry();
  std::map<std::uint64_t, std::function<void()>> work;
  {
    std::lock_guard lock(r.mutex);
    work.swap(r.work);
  }
  // Outside the lock, so that a worker unregistering at this moment is not
  // held up; its entry has already been taken out.
  for (auto it = work.rbegin(); it != work.rend(); ++it) {
    try {
      it->second();
    } catch (...) {
      // One failed clean-up must not keep the others from running.
    }
  }
}

}  // namespace orvel
