/*
 * run_window puts a session's commands and the plan's hooks into an app builder, then builds the
 * plan's window in the setup step; post_idle queues one-off work on the GLib main loop.
 */
#include "window_fixture.h"

namespace orvel::test {

void run_window(Session& session, WindowPlan plan) {
  AppBuilder builder = new_app_builder();
  set_command_handler(builder, session.command_handler(plan.commands));
  if (plan.extend_app) plan.extend_app(builder);
  // The plan is copied into the step; the session is captured by reference and must outlive
  // run_app.
  set_setup_step(builder, [&session, plan](const AppHandle& app) -> Status {
    session.app = app;
    WindowBuilder window = new_window_builder(app, plan.label, plan.start_location);
    if (plan.configure) plan.configure(window);
    auto built = build_window(std::move(window));
    if (!built) return built.error();
    if (plan.after_build) plan.after_build(built.value());
    return {};
  });
  auto outcome = run_app(std::move(builder), session.context());
  session.report("run_app_failed", "\"" + (outcome ? std::string() : outcome.error().message) + "\"");
}

}  // namespace orvel::test

#include <glib.h>

namespace orvel::test {
void post_idle(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // The source is removed after one run; its destroy callback then deletes the heap copy of
        // the work.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}
}  // namespace orvel::test
