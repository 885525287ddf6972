// A small HTTP/1.1 server on 127.0.0.1 (a free port) for the download tests.
// Paths:
//   /bytes/<size>/<seed>   200 with pattern_body(size, seed), sent in pieces
//   /empty                 200 with an empty body
//   /missing               404 with missing_page()
//   /refused/<status>      <status> announcing a 1 MiB body, of which it sends
//                          a piece and then holds the rest until the client
//                          hangs up (30 s at most)
//   /status/<status>       <status> with the body "parts", or no body for
//                          204 and 205 (a 206 names the range bytes 0-4/100)
//   /to-refused            302 to /refused/403
//   /broken                announces 100000 bytes, sends 40000, hangs up
//   /redirect/<n>          302 to /redirect/<n-1>; /redirect/0 answers 200 "arrived"
//   /to-file               302 to a file: address
//   /kept/<text>           200 "kept <text>", the connection kept open for the
//                          next request (every other path closes it)
//   /gather/<n>/<seed>     held until <n> such requests are open at once, then
//                          200 with pattern_body(65536, seed); 503 after 30 s
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace downloads_test {

// Deterministic bytes that differ between seeds; a piece of the body starts
// at byte `from`.
std::string pattern_body(std::size_t size, unsigned seed);
std::string pattern_piece(std::size_t from, std::size_t length, unsigned seed);
std::string missing_page();

class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const;
  // The request head (request line and headers) last received for `path`.
  std::string request_head(const std::string& path) const;
  // Connections accepted so far.
  std::size_t connections_accepted() const;

 private:
  void accept_loop();
  void serve(int connection);
  void answer(int connection, const std::string& path);
  void gather(int connection, std::size_t wanted, unsigned seed);
  void hold_until_hung_up(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable gathered_;
  bool stopping_ = false;
  std::size_t gathering_ = 0;
  std::size_t accepted_ = 0;
  std::map<std::string, std::string> heads_;
  std::vector<std::thread> connections_;
};

// A port on 127.0.0.1 at which nothing listens.
int closed_port();

}  // namespace downloads_test
