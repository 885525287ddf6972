#include "window_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <rapidjson/document.h>

#include <charconv>
#include <cstdint>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <filesystem>
#include <stdexcept>

namespace orvel::test {

const char* const kPageHelpers = R"(<script>
function report(key, value) {
  return fetch("/__report", {method: "POST", body: JSON.stringify({key: key, value: value === undefined ? null : value})});
}
function done() { return fetch("/__done", {method: "POST"}); }
async function settle(promise) {
  try { return {ok: true, value: await promise}; } catch (error) { return {ok: false, value: error}; }
}
</script>)";

std::string to_json(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

Result<std::string> to_json(json::Reader& reader) {
  std::string out;
  std::vector<bool> first;  // for each open level: no value written yet
  auto separate = [&] {
    if (!first.empty()) {
      if (!first.back()) out.push_back(',');
      first.back() = false;
    }
  };
  do {
    auto token = reader.next();
    if (!token) return token.error();
    const json::Token& t = *token.value();
    switch (t.kind) {
      case json::TokenKind::ObjectEnd:
      case json::TokenKind::ArrayEnd:
        first.pop_back();
        out.push_back(t.kind == json::TokenKind::ObjectEnd ? '}' : ']');
        break;
      case json::TokenKind::Key:
        separate();
        out += json_string_literal(t.text) + ":";
        first.back() = true;  // the value behind the key takes no comma
        break;
      default:
        separate();
        switch (t.kind) {
          case json::TokenKind::ObjectStart: out.push_back('{'); first.push_back(true); break;
          case json::TokenKind::ArrayStart: out.push_back('['); first.push_back(true); break;
          case json::TokenKind::Null: out += "null"; break;
          case json::TokenKind::Boolean: out += t.boolean ? "true" : "false"; break;
          case json::TokenKind::SignedInteger: out += std::to_string(t.signed_integer); break;
          case json::TokenKind::UnsignedInteger: out += std::to_string(t.unsigned_integer); break;
          case json::TokenKind::Float: {
            char buffer[64];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, t.floating);
            out.append(buffer, written.ptr);
            break;
          }
          case json::TokenKind::String: out += json_string_literal(t.text); break;
          case json::TokenKind::Bytes: {
            // As the array it stands for.
            out.push_back('[');
            const auto& bytes = reader.block(t);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
              if (i) out.push_back(',');
              out += std::to_string(bytes[i]);
            }
            out.push_back(']');
            break;
          }
          default: break;
        }
    }
  } while (!first.empty());
  return out;
}

std::string to_json(const CallArguments& arguments) {
  if (arguments.json().empty()) return "null";
  json::ReadOptions options;
  options.lone_surrogates_as_replacement = true;  // as the program reads them
  options.nesting_budget = SIZE_MAX;
  options.blocks = const_cast<CallArguments&>(arguments).blocks;
  json::Reader reader(arguments.json(), options);
  auto text = to_json(reader);
  return text ? text.value() : "null";
}

Session::Session(int report_fd, std::string home)
    : report_fd_(report_fd), home_(std::move(home)), context_(generate_context()) {
  allow_remote("127.0.0.1", {"wexo"});
  serve_report_paths(server_);
  serve_report_paths(other_server_);
}

void Session::allow_remote(std::string domain, std::vector<std::string> windows) {
  context_.config.remote_domain_access = {
      RemoteDomainAccess{std::move(domain), std::move(windows), true, {}}};
}

void Session::serve_report_paths(PageServer& server) {
  server.on_post("/__report", [this](std::string_view body) {
    rapidjson::Document document;
    document.Parse(body.data(), body.size());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("key") ||
        !document["key"].IsString()) {
      report("bad_report", "null");
      return;
    }
    report(document["key"].GetString(),
           document.HasMember("value") ? to_json(document["value"]) : "null");
  });
  server.on_post("/__done", [this](std::string_view) { finish(); });
}

void Session::report(std::string_view key, std::string_view json_value) {
  const std::string k(key), v(json_value);
  if (hook_) hook_(k, v);
  std::string line = k + "\t" + v + "\n";
  // Newlines inside a value would break the line format; JSON text has none
  // unescaped, keys are the tests' own.
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(report_fd_, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void Session::finish() {
  if (!app) return;
  for (const auto& window : app->windows()) (void)close_window(window);
}

CommandHandler Session::command_handler(CommandHandler fallback) {
  return [this, fallback](InvokeCall call) {
    if (call.command == "report") {
      auto key = read_command_argument<std::string>("report", "key", call,
                                                    [](json::Reader& reader) -> Result<std::string> {
                                                      auto v = reader.next();
                                                      if (!v || v.value()->kind != json::TokenKind::String) {
                                                        return Error{"not a string"};
                                                      }
                                                      return v.value()->text;
                                                    });
      auto value = read_command_argument<std::string>(
          "report", "value", call,
          [](json::Reader& reader) -> Result<std::string> { return to_json(reader); });
      report(key ? key.value() : "bad_report", value ? value.value() : "null");
      reply_to_call(call.reply, CallAnswer{true, "null"});
    } else if (call.command == "done") {
      reply_to_call(call.reply, CallAnswer{true, "null"});
      finish();
    } else if (fallback) {
      fallback(std::move(call));
    } else {
      reject_call(call.reply, "command " + call.command + " not found");
    }
  };
}

std::vector<std::string> Outcome::all(const std::string& key) const {
  std::vector<std::string> values;
  auto [begin, end] = reports.equal_range(key);
  for (auto it = begin; it != end; ++it) values.push_back(it->second);
  return values;
}

std::string Outcome::first(const std::string& key) const {
  auto values = all(key);
  return values.empty() ? "<missing>" : values.front();
}

std::string Outcome::last(const std::string& key) const {
  auto values = all(key);
  return values.empty() ? "<missing>" : values.back();
}

TemporaryHome::TemporaryHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryHome::~TemporaryHome() {
  // For a look at what a failed test left behind.
  if (std::getenv("ORVEL_TEST_KEEP_HOME")) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

[[noreturn]] void run_child(int report_fd, const std::string& home,
                            const std::function<void(Session&)>& body) {
  setenv("HOME", home.c_str(), 1);
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const std::string folder = home + "/" + variable;
    std::filesystem::create_directories(folder);
    setenv(variable, folder.c_str(), 1);
  }
  // No accessibility bus on the virtual desktop; asking for one only costs.
  setenv("NO_AT_BRIDGE", "1", 1);
  // GTK misuse (a call from a worker thread, say) aborts the child at once.
  // Set here and not through G_DEBUG: GLib reads that when it is loaded,
  // before this runs, so in the child it did nothing, while the web view's
  // helper processes inherited it and died of criticals of their own that
  // are harmless (on a busy machine a web process logs "Error while sending
  // AddMatch() message: The connection is closed"); the page then never
  // finished and the session timed out.
  g_log_set_always_fatal(
      static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
  try {
    Session session(report_fd, home);
    body(session);
    session.report("body_returned", "null");
  } catch (const std::exception& error) {
    const std::string line = std::string("child_error\t\"") + error.what() + "\"\n";
    (void)!::write(report_fd, line.data(), line.size());
  }
  _exit(3);
}

// The web view's helper processes outlive the application briefly: the
// network process writes local storage to disk when the application has
// gone. They are our children (we are their subreaper) and are waited for,
// so a following session sees what they wrote; a watchdog ends any that
// hang.
void wait_for_helpers(pid_t group) {
  std::atomic<bool> finished{false};
  std::mutex mutex;
  std::condition_variable wake;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!wake.wait_for(lock, std::chrono::seconds(20), [&] { return finished.load(); })) {
      kill(-group, SIGKILL);
    }
  });
  int status = 0;
  while (waitpid(-group, &status, 0) > 0 || errno == EINTR) {
  }
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  wake.notify_all();
  watchdog.join();
}

}  // namespace

Outcome run_session(const TemporaryHome& home, std::function<void(Session&)> body,
                    std::chrono::seconds timeout) {
  // Helper processes of the child become ours when the child ends.
  static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)subreaper;
  int fds[2];
  // Close-on-exec: the web view's helper processes must not hold the pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Its own process group, so that the web view's helper processes can be
    // stopped with it.
    setpgid(0, 0);
    close(fds[0]);
    run_child(fds[1], home.path(), body);
  }
  setpgid(child, child);
  close(fds[1]);

  Outcome outcome;
  std::string pending;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      break;
    }
    pollfd entry{fds[0], POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;  // the child (and every process holding the pipe) is gone
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto newline = pending.find('\n'); newline != std::string::npos;
         newline = pending.find('\n')) {
      const std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      const auto tab = line.find('\t');
      outcome.reports.emplace(line.substr(0, tab),
                              tab == std::string::npos ? "" : line.substr(tab + 1));
    }
  }
  close(fds[0]);
  if (outcome.timed_out) kill(-child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (!outcome.timed_out && WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  wait_for_helpers(child);
  return outcome;
}

}  // namespace orvel::test
