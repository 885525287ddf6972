// Drives the real shell from a test: each session is a child process that
// runs run_app on the virtual desktop while the test waits for what the
// child reports.
//
// How results come back: pages report through the child's own HTTP server
// (POST /__report with {"key", "value"}, see kPageHelpers) or, on the
// application's own origin, through the bridge command "report"; native code
// in the child calls Session::report. Every report is one line on a pipe to
// the parent, which collects them until the child ends. A page (or the
// child) ends the session with POST /__done or Session::finish, which closes
// every window, so the process ends the way the shell ends it.
#pragma once

#include <rapidjson/document.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/app.h"
#include "page_server.h"

namespace orvel::test {

// Script helpers for test pages served over HTTP: report(key, value) and
// done(), both through the page's own server, and settle(promise), which
// gives {ok, value} for a bridge call.
extern const char* const kPageHelpers;

class Session {
 public:
  Session(int report_fd, std::string home);

  // The shell context for the session: the generated test context, with the
  // wrapped domain "127.0.0.1" allowed in the window "wexo".
  ShellContext& context() { return context_; }
  // Replaces the remote-domain access of the context.
  void allow_remote(std::string domain, std::vector<std::string> windows);

  PageServer& server() { return server_; }
  // A second server: another origin on the same loopback address.
  PageServer& other_server() { return other_server_; }
  const std::string& home() const { return home_; }

  void report(std::string_view key, std::string_view json_value);
  // Called in the child for every report, before it goes to the parent.
  void on_report(std::function<void(const std::string& key, const std::string& json)> hook) {
    hook_ = std::move(hook);
  }
  // Closes every window of the application (queued), which ends the process.
  void finish();

  // A command handler that answers "report" and "done" itself and hands
  // every other call to `fallback` (or rejects it when there is none).
  CommandHandler command_handler(CommandHandler fallback = nullptr);

  // Set by the session helpers once run_app has called the setup step.
  AppHandle app;

 private:
  void serve_report_paths(PageServer& server);

  int report_fd_;
  std::string home_;
  ShellContext context_;
  PageServer server_;
  PageServer other_server_;
  std::function<void(const std::string&, const std::string&)> hook_;
};

struct Outcome {
  int exit_status = -1;  // -1: killed or timed out
  bool timed_out = false;
  std::multimap<std::string, std::string> reports;

  std::vector<std::string> all(const std::string& key) const;
  // The first report of `key`, or "<missing>".
  std::string first(const std::string& key) const;
  std::string last(const std::string& key) const;
};

// A temporary home folder (HOME and the XDG folders point into it), removed
// again by the destructor.
class TemporaryHome {
 public:
  TemporaryHome();
  ~TemporaryHome();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs `body` in a child process with `home` as its home folder. The body
// builds the application and calls run_app; the child's end ends the session.
Outcome run_session(const TemporaryHome& home, std::function<void(Session&)> body,
                    std::chrono::seconds timeout = std::chrono::seconds(60));

// Serialises a JSON value.
std::string to_json(const rapidjson::Value& value);
// Serialises the value that comes next in `reader`, a byte block as the
// array it stands for.
Result<std::string> to_json(json::Reader& reader);
// The call's argument value, serialised so; "null" when there is none.
std::string to_json(const CallArguments& arguments);

}  // namespace orvel::test
