// The real window under the virtual desktop: builder settings,
// initialization scripts, the data directory and window operations.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "window_fixture.h"

namespace orvel::test {
namespace {

// Each initialization script appends its number; the page's own first
// script takes what it finds.
std::string numbered_script(int n) {
  // For n = 3 the script is window.__order = (window.__order || []).concat(3); each script appends
  // to the array the previous ones left, so the page sees [1,2,3,4,5] only if all five ran in the
  // order they were added, before its own first script.
  return "window.__order = (window.__order || []).concat(" + std::to_string(n) + ");";
}

// next_step is raw script text spliced into the async DOMContentLoaded handler, so it may use
// await and runs only after the "document" report has been sent.
std::string order_page(const std::string& next_step) {
  return std::string("<!doctype html><html><head>") + kPageHelpers + R"(<script>
const seen = {order: window.__order || [], bridge: typeof window.__ORVEL__};
document.addEventListener("DOMContentLoaded", async () => {
  seen.bridgeAtLoaded = typeof (window.__ORVEL__ && window.__ORVEL__.orvel.invoke);
  seen.path = location.pathname;
  await report("document", seen);
  )" + next_step + R"(
});
</script></head><body></body></html>)";
}

// Three documents are loaded: /first, which moves to /second; /second, which reloads itself once
// (using a sessionStorage flag); and the reloaded /second, which reports the user agent and inner
// size and then ends the session.
TEST(Window, BuiltHiddenWithItsSettingsAndScriptsInEveryDocument) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    session.server().add("/first", order_page("location.href = '/second';"));
    session.server().add("/second", order_page(R"(
      if (!sessionStorage.getItem("reloaded")) { sessionStorage.setItem("reloaded", "1"); location.reload(); }
      else { await report("agent", navigator.userAgent); await report("inner", [innerWidth, innerHeight]); done(); })"));
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/first";
    plan.configure = [](WindowBuilder& window) {
      set_window_title(window, "");
      set_user_agent(window, "OrvelProbe/1.0 (test)");
      set_visible(window, false);
      set_inner_size(window, 1200, 780);
      disable_file_drop(window);
      // Scripts are added as 1 to 5; the test checks that every document sees them in that same
      // order.
      for (int n = 1; n <= 5; ++n) add_initialization_script(window, numbered_script(n));
    };
    plan.after_build = [&session](const Window& window) {
      auto visible = is_window_visible(window);
      // If is_window_visible returns an error, "true" is reported, so the expected "false" appears
      // only when the call worked and said hidden.
      session.report("visible_after_build", visible && !visible.value() ? "false" : "true");
      auto geometry = window->geometry();
      // If the geometry cannot be read, no "size" report is sent, and the check below then sees
      // "<missing>".
      if (geometry) {
        session.report("size", "[" + std::to_string(geometry.value().width) + "," +
                                   std::to_string(geometry.value().height) + "]");
      }
      // Shown only now, so the page's size is the one a user sees.
      (void)show_window(window);
    };
    run_window(session, plan);
  });
  // A timed-out child may have sent only some of its reports, so the checks that read them are not
  // run.
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0) << "the last window closed ends the process with 0";
  EXPECT_EQ(outcome.first("visible_after_build"), "false");
  EXPECT_EQ(outcome.first("size"), "[1200,780]");
  const auto documents = outcome.all("document");
  // outcome.all keeps reports in the order they arrived, so index 0 is /first and index 2 is the
  // reloaded /second.
  ASSERT_EQ(documents.size(), 3u) << "first page, second page, second page reloaded";
  for (const auto& document : documents) {
    // A plain substring match on the serialised object: key order follows the order of insertion
    // in `seen` (order, bridge, then bridgeAtLoaded), so reordering those assignments breaks the
    // match.
    EXPECT_NE(document.find(R"("order":[1,2,3,4,5],"bridge":"object","bridgeAtLoaded":"function")"),
              std::string::npos)
        << document;
  }
  EXPECT_NE(documents[0].find(R"("path":"/first")"), std::string::npos);
  EXPECT_NE(documents[2].find(R"("path":"/second")"), std::string::npos);
  // Reports are JSON values, so the agent string keeps its quotes.
  EXPECT_EQ(outcome.first("agent"), "\"OrvelProbe/1.0 (test)\"");
  EXPECT_EQ(outcome.first("inner"), "[1200,780]");
}

}  // namespace
}  // namespace orvel::test

namespace orvel::test {
namespace {

// The session starts on the application's own origin. Its query carries the step name and the full
// URL of the cookie page to visit next. The "origin" and "kept" keys the test checks are not
// reported by anything in this function.
Outcome run_with_data_directory(const TemporaryHome& home, const std::string& step,
                                const std::string& cookie_page) {
  // Captures by reference are fine here: the body runs inside run_session, before this function
  // returns.
  return run_session(home, [&](Session& session) {
    // max-age makes the cookie persistent, so it is written to the data directory rather than kept
    // only in memory.
    session.server().add("/cookie-write", std::string(kPageHelpers) + R"(<script>
      document.cookie = "kept=across-runs; max-age=3600; path=/";
      report("cookie", document.cookie).then(done);</script>)");
    session.server().add("/cookie-read", std::string(kPageHelpers) + R"(<script>
      report("cookie", document.cookie).then(done);</script>)");
    WindowPlan plan;
    // Local storage on the application's own origin (the same in both runs),
    // the cookie on the loopback server (cookies do not depend on the port).
    plan.start_location = "orvel://localhost/index.html?run=" + step +
                          "&next=" + session.server().origin() + cookie_page;
    plan.configure = [&home](WindowBuilder& window) {
      // Both runs share one TemporaryHome, so the second run opens the same data directory the
      // first one wrote.
      set_data_directory(window, home.path() + "/data");
    };
    run_window(session, plan);
  });
}

TEST(Window, DataDirectoryKeepsCookiesAndLocalStorageAcrossRuns) {
  TemporaryHome home;
  const Outcome first = run_with_data_directory(home, "storage-write", "/cookie-write");
  ASSERT_FALSE(first.timed_out);
  EXPECT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.first("origin"), "\"orvel://localhost\"");
  EXPECT_EQ(first.first("cookie"), "\"kept=across-runs\"");

  // This is a new child process, and its server may listen on another port. Reading the cookie and
  // the local storage here shows that both came from disk.
  const Outcome second = run_with_data_directory(home, "storage-read", "/cookie-read");
  ASSERT_FALSE(second.timed_out);
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.first("kept"), "\"stored in the first run\"");
  EXPECT_EQ(second.first("cookie"), "\"kept=across-runs\"");
}

GtkWindow* only_toplevel() {
  // The list holds all toplevels, GTK's hidden internal ones included. The loop keeps the last
  // visible one, or the first in the list when none is visible.
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data)) || !found) found = GTK_WINDOW(item->data);
  }
  // Frees only the list; the windows in it are not owned here.
  g_list_free(toplevels);
  return found;
}

std::string yes_no(const Result<bool>& answer) {
  // The error text goes into the report, so a failed check shows why the call failed rather than
  // just "no".
  if (!answer) return "error: " + answer.error().message;
  return answer.value() ? "yes" : "no";
}

// The steps of the operations test, run on the main loop one after another
// as the desktop reports what the previous one did.
struct OperationSteps {
  Session& session;
  Window window;
  int close_requests = 0;
  gulong state_handler = 0;
};

// Order of events: build hidden, show, minimize, then wait for the real iconify. Then show, hide,
// show and focus, and close. The first close request is refused. An idle callback closes the
// window again, and the second request queues close_window. The queued close then destroys the
// window without a third request.
TEST(Window, OperationsHaveTheirDesktopMeaning) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    session.server().add("/", "<!doctype html><title>operations</title>");
    // An optional behind a shared_ptr because OperationSteps holds a reference and cannot be built
    // before after_build. The listener, the idle callback and the signal handler all share this
    // one object.
    auto steps = std::make_shared<std::optional<OperationSteps>>();
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    plan.configure = [](WindowBuilder& window) { set_visible(window, false); };
    plan.extend_app = [&session, steps](AppBuilder& builder) {
      add_window_event_listener(builder, [&session, steps](WindowEvent event) {
        if (event.kind == WindowEventKind::Destroyed) session.report("destroyed", "true");
        if (event.kind != WindowEventKind::CloseRequested) return;
        // Only a gtk_window_close call raises a close request, and both such calls come after
        // after_build, so the optional is filled by now.
        auto& state = **steps;
        ++state.close_requests;
        session.report("close_request", std::to_string(state.close_requests));
        if (state.close_requests == 1) {
          // Refused: the window must stay.
          prevent_default_close(*event.close_request);
          // Posted as an idle callback so the second close happens after this handler has returned
          // and the refusal has taken effect.
          post_idle([&session, steps] {
            auto& s = **steps;
            session.report("after_refused_close", yes_no(is_window_visible(s.window)));
            // gtk_window_close goes through the same close request a user's close would.
            gtk_window_close(only_toplevel());
          });
          return;
        }
        // As the program answers: queue the close, suppress the default.
        (void)close_window(event.window);
        // Without this, the default close would also act on this request. The report below shows
        // the queued close has not yet removed "wexo".
        prevent_default_close(*event.close_request);
        session.report("still_there_after_queued_close",
                       find_window(session.app, "wexo") ? "yes" : "no");
      });
    };
    plan.after_build = [&session, steps](const Window& window) {
      steps->emplace(OperationSteps{session, window});
      session.report("built_hidden", yes_no(is_window_visible(window)));
      (void)show_window(window);
      session.report("shown", yes_no(is_window_visible(window)));
      (void)minimize_window(window);
      session.report("minimized_at_once", yes_no(is_window_visible(window)));
      GtkWindow* toplevel = only_toplevel();
      // Continue once the window manager has really iconified the window.
      (**steps).state_handler = g_signal_connect_data(
          toplevel, "window-state-event",
          G_CALLBACK(+[](GtkWidget* widget, GdkEventWindowState* event, gpointer data) -> gboolean {
            auto& steps = *static_cast<std::shared_ptr<std::optional<OperationSteps>>*>(data);
            // Other state changes, such as focus or maximize, are ignored. Returning FALSE lets
            // other handlers see the event too.
            if (!(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
            auto& s = **steps;
            // Disconnected so the sequence below runs once, although hiding and showing will raise
            // more state events.
            g_signal_handler_disconnect(widget, s.state_handler);
            s.session.report("minimized", yes_no(is_window_visible(s.window)));
            (void)show_window(s.window);
            // The iconified flag is read straight from GDK, to check that show_window did not
            // restore the window.
            const bool still_iconified =
                gdk_window_get_state(gtk_widget_get_window(widget)) & GDK_WINDOW_STATE_ICONIFIED;
            s.session.report("show_keeps_minimized", still_iconified ? "yes" : "no");
            (void)hide_window(s.window);
            s.session.report("hidden", yes_no(is_window_visible(s.window)));
            (void)show_window(s.window);
            (void)focus_window(s.window);
            s.session.report("shown_again", yes_no(is_window_visible(s.window)));
            // Starts the close sequence handled by the listener above.
            gtk_window_close(GTK_WINDOW(widget));
            return FALSE;
          }),
          new std::shared_ptr<std::optional<OperationSteps>>(steps),
          +[](gpointer data, GClosure*) {
            delete static_cast<std::shared_ptr<std::optional<OperationSteps>>*>(data);
          },
          GConnectFlags(0));
    };
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.first("built_hidden"), "no");
  EXPECT_EQ(outcome.first("shown"), "yes");
  EXPECT_EQ(outcome.first("minimized_at_once"), "yes");
  EXPECT_EQ(outcome.first("minimized"), "yes") << "a minimized window that was not hidden is visible";
  EXPECT_EQ(outcome.first("show_keeps_minimized"), "yes");
  EXPECT_EQ(outcome.first("hidden"), "no");
  EXPECT_EQ(outcome.first("shown_again"), "yes");
  EXPECT_EQ(outcome.first("after_refused_close"), "yes");
  EXPECT_EQ(outcome.first("still_there_after_queued_close"), "yes");
  // Two requests: the gtk_window_close calls here and in the idle callback. The queued
  // close_window does not raise a third.
  EXPECT_EQ(outcome.all("close_request").size(), 2u) << "the queued close asks nobody";
  EXPECT_EQ(outcome.all("destroyed").size(), 1u);
}

// 8 threads × 1000 calls gives the 8000 calls the page counts to.
constexpr int kThreads = 8;
constexpr int kCallsEach = 1000;

TEST(Window, ScriptsFromEightWorkersAllArriveAndTheLoopStaysResponsive) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [&](Session& session) {
    // tick reports only when the count reaches exactly 8000, so a lost call leaves "count" unsent
    // and the session ends by timeout.
    session.server().add("/", std::string(kPageHelpers) + R"(<script>
      let count = 0;
      function tick() { if (++count === )" + std::to_string(kThreads * kCallsEach) + R"() report("count", count); }
      document.addEventListener("DOMContentLoaded", () => report("ready", true));
      </script>)");
    // The hook is stored in the Session and runs later, so its state lives in shared_ptrs rather
    // than in this stack frame.
    auto workers = std::make_shared<std::vector<std::thread>>();
    auto failures = std::make_shared<std::atomic<int>>(0);
    auto ticks = std::make_shared<int>(0);
    auto flooding = std::make_shared<bool>(false);
    session.on_report([&session, workers, failures, ticks, flooding](const std::string& key,
                                                                     const std::string&) {
      if (key == "ready") {
        // The page has already reported "ready", so the window exists and the dereference has a
        // value.
        Window window = *find_window(session.app, "wexo");
        *flooding = true;
        // A timer of the loop's own: it must keep firing while the flood is
        // being evaluated.
        g_timeout_add(2, +[](gpointer data) -> gboolean {
          auto* state = static_cast<std::pair<std::shared_ptr<int>, std::shared_ptr<bool>>*>(data);
          if (!*state->second) return G_SOURCE_REMOVE;
          ++*state->first;
          return G_SOURCE_CONTINUE;
        }, new std::pair<std::shared_ptr<int>, std::shared_ptr<bool>>(ticks, flooding));
        for (int t = 0; t < kThreads; ++t) {
          workers->emplace_back([window, failures] {
            for (int i = 0; i < kCallsEach; ++i) {
              // Any call that evaluate_script says failed is counted and reported as "failures".
              if (!evaluate_script(window, "tick()")) ++*failures;
            }
          });
        }
      } else if (key == "count") {
        *flooding = false;
        // The "count" report means the page has run all 8000 calls. Joining still waits for each
        // worker to return from its last call before failures is read.
        for (auto& worker : *workers) worker.join();
        session.report("failures", std::to_string(failures->load()));
        session.report("ticks", std::to_string(*ticks));
        session.finish();
      }
    });
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.first("count"), std::to_string(kThreads * kCallsEach));
  EXPECT_EQ(outcome.first("failures"), "0");
  // At least one tick during the flood shows the main loop kept running its own sources while the
  // script calls came in.
  EXPECT_GT(std::stoi(outcome.first("ticks")), 0) << "the loop ran its own timer during the flood";
}

}  // namespace
}  // namespace orvel::test

namespace orvel::test {
namespace {

TEST(Window, AnEmptyUserAgentLeavesTheWebViewsOwn) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    session.server().add("/", std::string(kPageHelpers) +
                                  "<script>report('agent', navigator.userAgent).then(done);</script>");
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    // An empty string must leave the web view's default agent in place, not send an empty one.
    plan.configure = [](WindowBuilder& window) { set_user_agent(window, ""); };
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  const std::string agent = outcome.first("agent");
  EXPECT_GT(agent.size(), 20u) << agent;
  // Index 1 because index 0 is the opening quote of the JSON string.
  EXPECT_EQ(agent.find("Mozilla/5.0"), 1u) << agent;
}

TEST(Window, GeometryIsAppliedAndReadBack) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    session.server().add("/", "<!doctype html><title>geometry</title>");
    // More Resized events can arrive before finish takes effect; this flag makes the listener
    // report only the first one at the wanted size.
    auto reported = std::make_shared<bool>(false);
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    plan.configure = [](WindowBuilder& window) { set_visible(window, false); };
    plan.extend_app = [&session, reported](AppBuilder& builder) {
      add_window_event_listener(builder, [&session, reported](WindowEvent event) {
        if (event.kind != WindowEventKind::Resized || *reported) return;
        auto geometry = event.window->geometry();
        // Resize events from before apply_geometry (at another width) are skipped.
        if (!geometry || geometry.value().width != 640) return;
        *reported = true;
        const WindowGeometry& g = geometry.value();
        session.report("geometry", "[" + std::to_string(g.width) + "," + std::to_string(g.height) +
                                       "," + (g.decorated ? "true" : "false") + "," +
                                       (g.visible ? "true" : "false") + "]");
        session.finish();
      });
    };
    plan.after_build = [](const Window& window) {
      WindowGeometry wanted;
      wanted.width = 640;
      wanted.height = 480;
      wanted.decorated = false;
      wanted.visible = true;
      // Size, decorations and visibility (the window was built hidden).
      (void)window->apply_geometry(wanted, 0x01 | 0x08 | 0x10);
    };
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  // Order is width, height, decorated, visible: 640×480, undecorated and now visible, although the
  // window was built hidden.
  EXPECT_EQ(outcome.first("geometry"), "[640,480,false,true]");
}

// The web view's helper processes get the child's environment. A GLib
// critical of their own is no fault of the shell's (on a busy machine a web
// process logs "Error while sending AddMatch() message: The connection is
// closed" as one), and must not end them: the page would never finish and
// the session would time out. The child's own criticals stay fatal.
TEST(Session, OnlyTheShellsOwnCriticalsAreFatal) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    gchar* helper_debug = nullptr;
    // printf '%s' writes no newline, so the captured output is exactly the variable's value, or
    // "unset" when the variable is not set.
    const gchar* argv[] = {"/bin/sh", "-c", "printf '%s' \"${G_DEBUG:-unset}\"", nullptr};
    // The helper's standard output is captured into helper_debug. If the spawn fails it stays
    // null, and an empty string is reported, which fails the check.
    g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                 &helper_debug, nullptr, nullptr, nullptr);
    session.report("helper_g_debug", std::string("\"") + (helper_debug ? helper_debug : "") + "\"");
    g_free(helper_debug);
    // g_log_set_always_fatal can only be read by setting it: it returns the previous mask, and the
    // next line puts that mask back.
    const GLogLevelFlags fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
    g_log_set_always_fatal(fatal);
    session.report("own_criticals_fatal", (fatal & G_LOG_LEVEL_CRITICAL) ? "true" : "false");
  });
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.first("helper_g_debug"), "\"unset\"");
  EXPECT_EQ(outcome.first("own_criticals_fatal"), "true");
}

std::string place_of(const WindowGeometry& g) {
  // For a window at 300,200 of 640×480 this gives "[300,200,640,480]".
  return "[" + std::to_string(g.x) + "," + std::to_string(g.y) + "," + std::to_string(g.width) +
         "," + std::to_string(g.height) + "]";
}

// Hidden or minimized, a window has no place of its own on the desktop; what
// it reports is where it last was, which is what a user wants it back at.
TEST(Window, HiddenOrMinimizedWindowReportsWhereItLastWas) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    session.server().add("/", "<!doctype html><title>place</title>");
    auto step = std::make_shared<int>(0);
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    plan.configure = [](WindowBuilder& window) { set_visible(window, false); };
    plan.extend_app = [&session, step](AppBuilder& builder) {
      add_window_event_listener(builder, [&session, step](WindowEvent event) {
        // Moves and resizes both carry the new place, and either may be the event that first shows
        // the expected values.
        if (event.kind != WindowEventKind::Moved && event.kind != WindowEventKind::Resized) return;
        auto geometry = event.window->geometry();
        // Once step is 2 every event is ignored. Before that, only events at the width set in
        // after_build count.
        if (!geometry || *step == 2 || geometry.value().width != 640) return;
        if (*step == 0) {
          // Moved as the user or the window manager moves it, not through
          // GTK, which would remember the place it was asked for.
          *step = 1;
          gdk_window_move(gtk_widget_get_window(GTK_WIDGET(only_toplevel())), 300, 200);
          return;
        }
        // The window manager's own placement may be reported first.
        if (geometry.value().x != 300 || geometry.value().y != 200) return;
        *step = 2;
        session.report("shown", place_of(geometry.value()));
        (void)hide_window(event.window);
        // Read right after hiding, with no main-loop turn in between; the test expects the place
        // reported while shown.
        session.report("hidden", place_of(event.window->geometry().value()));
        (void)show_window(event.window);
        (void)minimize_window(event.window);
        session.report("minimized", place_of(event.window->geometry().value()));
        session.finish();
      });
    };
    plan.after_build = [](const Window& window) {
      WindowGeometry wanted;
      wanted.width = 640;
      wanted.height = 480;
      (void)window->apply_geometry(wanted, 0x01);
      (void)show_window(window);
    };
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  const std::string shown = outcome.first("shown");
  // Without this check, a missing "shown" would let the two checks below pass with "<missing>" on
  // both sides.
  EXPECT_NE(shown, "<missing>");
  EXPECT_EQ(outcome.first("hidden"), shown);
  EXPECT_EQ(outcome.first("minimized"), shown);
}

}  // namespace
}  // namespace orvel::test
