// A small HTTP server on 127.0.0.1 (a free port) that serves the pages of a
// window test from memory. It runs on the test process's GLib main loop, so
// the window under test and the server share one thread and no sleeps.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvel::test {

struct Page {
  std::string body;
  std::string content_type = "text/html";
  std::vector<std::pair<std::string, std::string>> headers = {};
};

class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  void add(std::string path, Page page);
  void add(std::string path, std::string html) { add(std::move(path), Page{std::move(html)}); }
  // A POST to `path` hands its body to `receiver` and answers 204.
  void on_post(std::string path, std::function<void(std::string_view body)> receiver);
  // "http://127.0.0.1:<port>"
  const std::string& origin() const { return origin_; }

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                     gpointer self);

  SoupServer* server_ = nullptr;
  std::string origin_;
  std::map<std::string, Page> pages_;
  std::map<std::string, std::function<void(std::string_view)>> receivers_;
};

}  // namespace orvel::test
