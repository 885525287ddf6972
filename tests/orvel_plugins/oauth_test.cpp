#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <rapidjson/document.h>

#include "orvel/caller_event.h"
#include "orvel/invoke.h"
#include "orvel/plugins/oauth.h"
#include "orvel/testing/recording_shell.h"

namespace {

using orvel::testing::RecordingApp;
using orvel::testing::RecordingWindow;

// Sends `head` and `body` to 127.0.0.1:port and reads until the server
// closes; the whole answer, or "" when no connection could be made.
std::string http_exchange(int port, const std::string& head, const std::string& body = "") {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A listener that never answers fails the test instead of hanging it.
  const timeval patience{15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = head + "Host: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n" + body;
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  }
  close(fd);
  return answer;
}

// One HTTP/1.1 GET of `target` (sent as it stands, byte for byte).
std::string http_get(int port, const std::string& target) {
  return http_exchange(port, "GET " + target + " HTTP/1.1\r\n");
}

// Runs the main loop (the plug-in's server lives on it) until `done` is
// ready; the request runs on a thread of its own, as a browser would.
template <class T>
T wait_on_main_loop(std::future<T>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done.get();
}

std::string get_via_main_loop(int port, const std::string& target) {
  auto done = std::async(std::launch::async, http_get, port, target);
  return wait_on_main_loop(done);
}

std::string exchange_via_main_loop(int port, const std::string& head, const std::string& body = "") {
  auto done = std::async(std::launch::async, http_exchange, port, head, body);
  return wait_on_main_loop(done);
}

class OauthPlugin : public ::testing::Test {
 protected:
  // Calls plugin:oauth|<command> from the window and returns the JSON the
  // call was settled with; `resolved` tells how.
  std::string call(const std::string& command, const std::string& arguments_json,
                   bool* resolved = nullptr) {
    auto arguments = orvel::arguments_from_json(arguments_json);
    const std::string call_id = std::to_string(++calls_);
    plugin_->on_command(command, orvel::InvokeCall{"plugin:oauth|" + command, arguments, window_,
                                                   orvel::ReplyChannel{window_, call_id}});
    const auto scripts = window_->scripts();
    for (bool success : {true, false}) {
      // The reply script around a marker tells where the answer stands.
      const std::string shape =
          orvel::make_reply_script(call_id, orvel::CallAnswer{success, "\x01"});
      const auto marker = shape.find('\x01');
      const std::string head = shape.substr(0, marker), tail = shape.substr(marker + 1);
      for (const std::string& script : scripts) {
        if (script.size() > head.size() + tail.size() && script.starts_with(head) &&
            script.ends_with(tail)) {
          if (resolved) *resolved = success;
          return script.substr(head.size(), script.size() - head.size() - tail.size());
        }
      }
    }
    ADD_FAILURE() << "call " << command << " was not answered";
    return "";
  }

  int start(const std::string& arguments = "{}") {
    bool resolved = false;
    const std::string port = call("start", arguments, &resolved);
    EXPECT_TRUE(resolved) << port;
    start_call_ = std::to_string(calls_);
    return resolved ? std::stoi(port) : 0;
  }

  // The redirect addresses sent so far as events to the document that made
  // the last start call (the page side hands them to that document alone).
  std::vector<std::string> redirect_events() const {
    const std::string shape = orvel::make_caller_event_script(start_call_, "oauth://url", "\x01");
    const auto marker = shape.find('\x01');
    const std::string head = shape.substr(0, marker), tail = shape.substr(marker + 1);
    std::vector<std::string> urls;
    for (const std::string& script : window_->scripts()) {
      if (script.size() < head.size() + tail.size() || !script.starts_with(head) || !script.ends_with(tail)) {
        continue;
      }
      rapidjson::Document detail;
      detail.Parse(script.data() + head.size(), script.size() - head.size() - tail.size());
      urls.push_back(detail.IsString() ? detail.GetString() : "(not a JSON string)");
    }
    return urls;
  }

  std::shared_ptr<RecordingApp> app_ = RecordingApp::create();
  std::shared_ptr<RecordingWindow> window_ = app_->add_window("main");
  std::unique_ptr<orvel::Plugin> plugin_ = orvel::oauth::build_oauth_plugin();
  int calls_ = 0;
  std::string start_call_;
};

TEST_F(OauthPlugin, ReportsTheFirstRedirectToTheCallingPageAndStopsListening) {
  EXPECT_EQ(plugin_->name(), "oauth");
  const int port = start();
  ASSERT_GT(port, 0);

  const std::string answer = get_via_main_loop(port, "/callback?code=a%20b&state=x\"y");
  EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
  EXPECT_NE(answer.find("You may close this window"), std::string::npos) << answer;

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/callback?code=a%20b&state=x\"y";
  EXPECT_EQ(redirect_events(), std::vector<std::string>{url});
  const auto scripts = window_->scripts();

  // Let the listener finish its business with the first before the second.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(get_via_main_loop(port, "/again"), "") << "no second redirect is taken";
  EXPECT_EQ(window_->scripts().size(), scripts.size());

  // Once the redirect is in, a new flow may start.
  EXPECT_GT(start(), 0);
}

// The browser may send bytes that are not UTF-8 in the address; the page
// still learns of the redirect, with those bytes percent-encoded.
TEST_F(OauthPlugin, ReportsARedirectWhosePathIsNotUtf8) {
  const int port = start();
  const std::string answer = get_via_main_loop(port, "/callback\xff\xc3(?code=\xe9t\xc3\xa9");
  EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
  EXPECT_EQ(redirect_events(),
            std::vector<std::string>{"http://127.0.0.1:" + std::to_string(port) +
                                     "/callback%FF%C3(?code=%E9t%C3%A9"});
}

// A redirect carries no body: a request announcing a large one is refused at
// once, without reading it, and the listener waits on for the redirect.
TEST_F(OauthPlugin, ReadsNoLargeRequestBody) {
  const int port = start();
  for (const std::string& head :
       {std::string("POST /callback?code=big HTTP/1.1\r\nContent-Length: 300000000\r\n"),
        std::string("POST /callback?code=chunked HTTP/1.1\r\nTransfer-Encoding: chunked\r\n")}) {
    // Only the head is sent: a listener that waited for the body would
    // never answer.
    const std::string answer = exchange_via_main_loop(port, head);
    EXPECT_NE(answer.find("HTTP/1.1 413"), std::string::npos) << head << answer;
  }
  EXPECT_TRUE(redirect_events().empty());

  // A small body is no reason to refuse.
  const std::string answer =
      exchange_via_main_loop(port, "POST /callback?code=small HTTP/1.1\r\nContent-Length: 5\r\n", "a=b&c");
  EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
  EXPECT_EQ(redirect_events(),
            std::vector<std::string>{"http://127.0.0.1:" + std::to_string(port) + "/callback?code=small"});
}

TEST_F(OauthPlugin, CancelStopsTheListener) {
  const int port = start("null");
  bool resolved = false;
  EXPECT_EQ(call("cancel", "{}", &resolved), "null");
  EXPECT_TRUE(resolved);
  EXPECT_EQ(get_via_main_loop(port, "/callback"), "");
  EXPECT_EQ(call("cancel", "{}", &resolved), "null") << "nothing to cancel is no error";
}

// A loopback socket bound to a port the system chose; listening when asked.
struct PortHolder {
  explicit PortHolder(bool listen) {
    socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
    EXPECT_TRUE(g_socket_bind(socket, any_port, FALSE, nullptr));
    if (listen) {
      EXPECT_TRUE(g_socket_listen(socket, nullptr));
    }
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(any_port);
    g_object_unref(loopback);
  }
  ~PortHolder() { g_object_unref(socket); }
  GSocket* socket;
  int port;
};

TEST_F(OauthPlugin, ListensOnTheRequestedLoopbackPort) {
  int free_port;
  {
    PortHolder probe(false);
    free_port = probe.port;
  }
  EXPECT_EQ(start("{\"port\": " + std::to_string(free_port) + "}"), free_port);
  bool resolved = true;
  const std::string refusal = call("start", "{}", &resolved);
  EXPECT_FALSE(resolved);
  EXPECT_NE(refusal.find("already listening on port " + std::to_string(free_port)),
            std::string::npos) << refusal;
}

TEST_F(OauthPlugin, PortHeldByAnotherProgramIsAnError) {
  PortHolder other(true);
  bool resolved = true;
  const std::string refusal = call("start", "{\"port\": " + std::to_string(other.port) + "}", &resolved);
  EXPECT_FALSE(resolved);
  EXPECT_NE(refusal.find("cannot listen on 127.0.0.1:" + std::to_string(other.port)),
            std::string::npos) << refusal;
  EXPECT_GT(start(), 0) << "a failed start leaves the plug-in ready for the next";
}

TEST_F(OauthPlugin, RefusesBadPortsAndUnknownCommands) {
  for (const char* arguments : {R"({"port": -1})", R"({"port": 65536})", R"({"port": "80"})",
                                R"({"port": 1.5})"}) {
    SCOPED_TRACE(arguments);
    bool resolved = true;
    EXPECT_NE(call("start", arguments, &resolved).find("port must be an integer"), std::string::npos);
    EXPECT_FALSE(resolved);
  }
  bool resolved = true;
  EXPECT_EQ(call("stop", "{}", &resolved), "\"plugin command not found\"");
  EXPECT_FALSE(resolved);
}

}  // namespace
