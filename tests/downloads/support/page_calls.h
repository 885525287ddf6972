// Page calls as the shell hands them to the dispatcher, and the answers and
// toasts that come back as scripts evaluated in the recording window.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvel/invoke.h"
#include "orvel/runtime.h"
#include "orvel/testing/recording_shell.h"

namespace downloads_test {

// The recording shell, with tasks run on a real runtime as the shell does.
class RuntimeApp : public orvel::testing::RecordingApp {
 public:
  RuntimeApp() : runtime_(std::make_unique<orvel::Runtime>(4)) {}
  static std::shared_ptr<RuntimeApp> create() { return std::make_shared<RuntimeApp>(); }

  void spawn_task(orvel::Task task) override;
  // Runs what is queued to its end and stops the workers; tasks spawned
  // later run on the calling thread.
  void stop_runtime();

 private:
  std::unique_ptr<orvel::Runtime> runtime_;
};

// A call of `command` with the argument object `arguments_json` (no argument
// object at all when empty), from `window`, with a call id of its own.
orvel::InvokeCall make_call(const std::string& command, const std::string& arguments_json,
                            const orvel::Window& window);

struct PageAnswer {
  bool success = false;
  std::string json;  // the JSON value the call was settled with
  // For a rejection: the text of the JSON string.
  std::string text() const;
};

// The answer to call `call_id` among the scripts of `window`, if it came.
std::optional<PageAnswer> find_answer(const orvel::testing::RecordingWindow& window,
                                      const std::string& call_id);
// Waits for it (the bound only keeps a broken build from hanging).
PageAnswer wait_for_answer(const orvel::testing::RecordingWindow& window, const std::string& call_id,
                           std::chrono::seconds limit = std::chrono::seconds(60));

// The toast texts shown in `window`, in order.
std::vector<std::string> toasts(const orvel::testing::RecordingWindow& window);
std::string toast_script(const std::string& text);

}  // namespace downloads_test
