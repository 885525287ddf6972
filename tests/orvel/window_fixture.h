// The common shape of a window test: one application with one window built
// in the setup step, in a session of its own.
#pragma once

#include <functional>
#include <string>

#include "window_session.h"

namespace orvel::test {

struct WindowPlan {
  std::string label = "wexo";
  std::string start_location;
  std::function<void(WindowBuilder&)> configure;
  // Program commands other than "report" and "done".
  CommandHandler commands;
  std::function<void(AppBuilder&)> extend_app;
  std::function<void(const Window&)> after_build;
};

// Runs run_app with the plan; returns only when building failed.
void run_window(Session& session, WindowPlan plan);

}  // namespace orvel::test

namespace orvel::test {
// Runs `work` once on the main loop, after what is pending.
void post_idle(std::function<void()> work);
}  // namespace orvel::test
