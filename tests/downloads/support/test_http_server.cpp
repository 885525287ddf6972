/*
 * Runs a loopback HTTP server with one accepting thread and one thread per connection. serve reads
 * request heads, records each under its path, and hands all paths except /kept/ to answer, which
 * writes the response. Each of these paths gets one response on a connection that is then closed.
 * The threads share stopping_, the counters, heads_ and the list of connection threads under
 * mutex_; gathered_ wakes requests held in gather. The destructor sets stopping_, wakes those
 * waiters, unblocks accept by shutting the listener down, joins the acceptor, and only then joins
 * the connection threads.
 */
#include "support/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace downloads_test {

namespace {

int bound_loopback_socket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; port_of reads it back.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  return fd;
}

int port_of(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Sends everything or gives up quietly (the client may have gone).
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a send to a peer that has gone return an error instead of raising
    // SIGPIPE.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    // A partial send loops for the rest. A result of 0 or -1 ends the attempt.
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Every head says Connection: close. extra must end with its own "\r\n", and the final "\r\n" ends
// the head.
std::string head(int status, std::string_view reason, std::size_t length, std::string_view extra = {}) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  text += "Content-Length: " + std::to_string(length) + "\r\n";
  text += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
  text += extra;
  text += "\r\n";
  return text;
}

void send_response(int fd, int status, std::string_view reason, std::string_view body) {
  // The body is sent only if the whole head went out.
  if (send_all(fd, head(status, reason, body.size()))) send_all(fd, body);
}

void send_redirect(int fd, std::string_view location) {
  send_all(fd, head(302, "Found", 0, "Location: " + std::string(location) + "\r\n"));
}

// "/a/12/7" with prefix "/a/" gives {12, 7}.
std::vector<std::size_t> numbers_after(const std::string& path, std::string_view prefix) {
  std::vector<std::size_t> numbers;
  // For "/a/12/7": at = 3, the first slash is at 5, so "12" is read; then at = 6 and no slash
  // follows, so "7" runs to the end. A trailing slash ends the loop, so "/a/12/" gives {12}. An
  // empty or non-numeric part makes stoull throw.
  std::size_t at = prefix.size();
  while (at < path.size()) {
    const auto end = path.find('/', at);
    numbers.push_back(std::stoull(path.substr(at, end - at)));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return numbers;
}

}  // namespace

std::string pattern_piece(std::size_t from, std::size_t length, unsigned seed) {
  std::string piece(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t at = from + i;
    // Each byte depends only on its absolute position and the seed, so pieces at successive
    // offsets join into exactly pattern_body. For at 0 and seed 1 the byte is 17; for at 1 it is
    // 148. The at >> 9 term shifts the bytes every 512 positions, so the 256-byte cycle of at *
    // 131 does not repeat exactly.
    piece[i] = static_cast<char>((at * 131 + seed * 17 + (at >> 9)) & 0xff);
  }
  return piece;
}

std::string pattern_body(std::size_t size, unsigned seed) { return pattern_piece(0, size, seed); }

std::string missing_page() { return "<html><body><h1>404 Not Found</h1></body></html>\n"; }

int closed_port() {
  const int fd = bound_loopback_socket();
  const int port = port_of(fd);
  ::close(fd);  // bound but never listening: connections are refused
  return port;
}

TestHttpServer::TestHttpServer() {
  listener_ = bound_loopback_socket();
  // The listener accepts before the acceptor thread starts, so early connections wait in the
  // backlog of 128.
  if (::listen(listener_, 128) != 0) throw std::runtime_error("listen failed");
  port_ = port_of(listener_);
  // The thread starts last, once listener_ and port_ are set, because accept_loop uses them.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock that accept_loop, hold_until_hung_up and the gather predicate read it
    // under.
    stopping_ = true;
  }
  gathered_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The swap happens after the acceptor has joined, so no thread can be added later. The joins
    // run without the lock because the serving threads still take mutex_.
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
}

std::string TestHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::size_t TestHttpServer::connections_accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::string TestHttpServer::request_head(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto found = heads_.find(path);
  // An empty string means no request for that path has arrived.
  return found == heads_.end() ? std::string() : found->second;
}

void TestHttpServer::accept_loop() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept that is not part of stopping is retried.
    if (connection < 0) {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    ++accepted_;
    // The thread is created while the lock is held, so its first use of mutex_ waits until this
    // iteration ends.
    connections_.emplace_back([this, connection] { serve(connection); });
  }
}

void TestHttpServer::serve(int connection) {
  std::string received;
  char buffer[4096];
  for (;;) {
    std::size_t end;
    // Reads until a full head has arrived. Bytes after the blank line stay in received as the
    // start of the next request on a kept connection.
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) {
        ::close(connection);
        return;
      }
      received.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string request_head = received.substr(0, end);
    received.erase(0, end + 4);
    const auto first_space = request_head.find(' ');
    const auto second_space = request_head.find(' ', first_space + 1);
    // The path is the text between the first two spaces of the request line, query string
    // included.
    const std::string path = request_head.substr(first_space + 1, second_space - first_space - 1);
    {
      std::lock_guard lock(mutex_);
      // A later request for the same path replaces the head recorded earlier.
      heads_[path] = request_head;
    }
    if (path.rfind("/kept/", 0) != 0) {
      answer(connection, path);
      // Any path other than /kept/ gets one response, and the connection is then closed.
      break;
    }
    // Offered for reuse: the client decides whether another request follows.
    const std::string body = "kept " + path.substr(6);
    // For "/kept/abc" the body is "kept abc".
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\n\r\n" + body;
    if (!send_all(connection, response)) break;
  }
  ::shutdown(connection, SHUT_WR);
  // Drain until the client closes, so that the hang-up is seen as an end.
  while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(connection);
}

void TestHttpServer::answer(int connection, const std::string& path) {
  if (path.rfind("/bytes/", 0) == 0) {
    const auto numbers = numbers_after(path, "/bytes/");
    // Missing numbers make at() throw.
    const std::size_t size = numbers.at(0);
    const unsigned seed = static_cast<unsigned>(numbers.at(1));
    if (!send_all(connection, head(200, "OK", size))) return;
    // In pieces, as a real server does, so that large bodies cost no memory.
    constexpr std::size_t kPiece = 1 << 20;
    // A body of 2.5 MiB goes out as pieces of 1 MiB, 1 MiB and 0.5 MiB, each made from its own
    // offset.
    for (std::size_t sent = 0; sent < size; sent += kPiece) {
      if (!send_all(connection, pattern_piece(sent, std::min(kPiece, size - sent), seed))) return;
    }
  } else if (path == "/empty") {
    send_response(connection, 200, "OK", "");
  } else if (path == "/missing") {
    send_response(connection, 404, "Not Found", missing_page());
  } else if (path.rfind("/refused/", 0) == 0) {
    const int status = static_cast<int>(numbers_after(path, "/refused/").at(0));
    // The head announces 1 MiB, but only missing_page() follows, and the connection is then held
    // open.
    if (send_all(connection, head(status, "Refused", 1 << 20)) && send_all(connection, missing_page())) {
      hold_until_hung_up(connection);
    }
  } else if (path.rfind("/status/", 0) == 0) {
    // 204 and 205 carry no body; any other status (a 206 that nobody asked
    // for, a 200) the first five bytes of a file.
    const int status = static_cast<int>(numbers_after(path, "/status/").at(0));
    const bool bodiless = status == 204 || status == 205;
    // Only a 206 carries a Content-Range.
    const std::string range = status == 206 ? "Content-Range: bytes 0-4/100\r\n" : "";
    if (send_all(connection, head(status, "Status", bodiless ? 0 : 5, range)) && !bodiless) {
      send_all(connection, "parts");
    }
  } else if (path == "/to-refused") {
    send_redirect(connection, "/refused/403");
  } else if (path == "/broken") {
    // After 40000 of the 100000 announced bytes, serve shuts the connection down, so the body ends
    // short.
    if (send_all(connection, head(200, "OK", 100000))) send_all(connection, pattern_body(40000, 1));
  } else if (path.rfind("/redirect/", 0) == 0) {
    const std::size_t left = numbers_after(path, "/redirect/").at(0);
    // /redirect/3 leads through /redirect/2 and /redirect/1 to /redirect/0: four requests in all.
    if (left == 0) {
      send_response(connection, 200, "OK", "arrived");
    } else {
      send_redirect(connection, "/redirect/" + std::to_string(left - 1));
    }
  } else if (path == "/to-file") {
    // The redirect leaves HTTP for a file: address.
    send_redirect(connection, "file:///etc/hostname");
  } else if (path.rfind("/gather/", 0) == 0) {
    const auto numbers = numbers_after(path, "/gather/");
    // /gather/3/7 waits for three such requests and answers with seed 7.
    gather(connection, numbers.at(0), static_cast<unsigned>(numbers.at(1)));
  } else {
    send_response(connection, 400, "Bad Request", "unknown test path");
  }
}

void TestHttpServer::hold_until_hung_up(int connection) {
  // A client that waits for the whole body waits here until the bound.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard lock(mutex_);
      // stopping_ is checked at every 100 ms poll, so the destructor does not wait out the 30 s.
      if (stopping_) return;
    }
    pollfd watched{connection, POLLIN, 0};
    // Readable data is read and thrown away; a recv of 0 or less means the client hung up or the
    // socket failed.
    if (::poll(&watched, 1, 100) > 0 && ::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
  }
}

void TestHttpServer::gather(int connection, std::size_t wanted, unsigned seed) {
  bool all_there;
  {
    std::unique_lock lock(mutex_);
    // gathering_ is never lowered, so it counts every gather request of the server's lifetime. The
    // notify lets requests that are already waiting recheck the count.
    ++gathering_;
    gathered_.notify_all();
    // Only transfers that really run side by side can all be open at once.
    all_there = gathered_.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return stopping_ || gathering_ >= wanted; });
  }
  // wait_for returns the predicate's value, so it is false only after 30 s without enough
  // requests. When stopping_ ends the wait, the 200 is sent anyway.
  if (all_there) {
    send_response(connection, 200, "OK", pattern_body(65536, seed));
  } else {
    send_response(connection, 503, "Service Unavailable", "the requests did not run side by side");
  }
}

}  // namespace downloads_test
