/*
 * Serves in-memory pages and takes POST bodies on a loopback port for window tests. The
 * constructor picks the port and builds the origin. add and on_post fill two path maps, and handle
 * reads them on each request, receivers before pages.
 */
#include "page_server.h"

#include <stdexcept>

namespace orvel::test {

PageServer::PageServer() {
  server_ = soup_server_new(nullptr, nullptr);
  // Registered with a null path, so handle sees every request; `this` must outlive the server.
  soup_server_add_handler(server_, nullptr, handle, this, nullptr);
  GError* error = nullptr;
  GInetAddress* loopback = g_inet_address_new_from_string("127.0.0.1");
  // Port 0 lets the system choose a free port, which is read back below from the server's
  // addresses.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  const gboolean listening =
      soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  if (!listening) {
    std::string text = error->message;
    g_clear_error(&error);
    throw std::runtime_error("cannot listen on 127.0.0.1: " + text);
  }
  GSList* uris = soup_server_get_uris(server_);
  const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  origin_ = "http://127.0.0.1:" + std::to_string(port);
}

PageServer::~PageServer() { g_object_unref(server_); }

// Adding a path again replaces its page.
void PageServer::add(std::string path, Page page) { pages_[std::move(path)] = std::move(page); }

void PageServer::on_post(std::string path, std::function<void(std::string_view)> receiver) {
  receivers_[std::move(path)] = std::move(receiver);
}

void PageServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                        gpointer data) {
  auto* self = static_cast<PageServer*>(data);
  // A receiver answers only POST; any other method on its path falls through to the page lookup,
  // which usually gives 404.
  if (auto receiver = self->receivers_.find(path);
      receiver != self->receivers_.end() &&
      std::string_view(soup_server_message_get_method(message)) == "POST") {
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    // Pages of the other test origin report here too.
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    soup_server_message_set_status(message, 204, nullptr);
    receiver->second(std::string_view(body->data, static_cast<std::size_t>(body->length)));
    return;
  }
  auto found = self->pages_.find(path);
  if (found == self->pages_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  const Page& page = found->second;
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  // no-store makes each load reach the server, so a reloaded page is not served from a cache.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : page.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  soup_server_message_set_status(message, 200, nullptr);
  // SOUP_MEMORY_COPY lets the page be replaced later without touching the response.
  soup_server_message_set_response(message, page.content_type.c_str(), SOUP_MEMORY_COPY,
                                   page.body.data(), page.body.size());
}

}  // namespace orvel::test
