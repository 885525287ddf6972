#include "redirect_listener.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <exception>

namespace orvel::oauth {

namespace {

constexpr char kClosePage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
    "<body><p>You may close this window</p></body></html>";

// A redirect carries its news in the address; a body is never needed, and
// one larger than this is refused before it is read.
constexpr goffset kLargestBody = 64 * 1024;

// The address as the page will see it: valid UTF-8 as it came, else with
// every byte outside printable ASCII percent-encoded, so that no byte of it
// is lost and the text can travel to the page.
std::string printable_address(const std::string& address) {
  if (g_utf8_validate(address.data(), static_cast<gssize>(address.size()), nullptr)) return address;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7f) {
      text += c;
    } else {
      text += '%';
      text += kHex[byte >> 4];
      text += kHex[byte & 0xf];
    }
  }
  return text;
}

// Before the body is read: a request whose body is larger than the bound, or
// of a length not told in advance, is answered 413 and its body left unread.
void refuse_large_body(SoupServerMessage* message, gpointer) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  const bool too_large =
      encoding == SOUP_ENCODING_CHUNKED || encoding == SOUP_ENCODING_EOF ||
      (encoding == SOUP_ENCODING_CONTENT_LENGTH && soup_message_headers_get_content_length(headers) > kLargestBody);
  if (!too_large) return;
  // The server would read the whole body before any answer: the connection
  // is taken from it, answered here and closed with the body unread.
  GIOStream* connection = soup_server_message_steal_connection(message);
  if (!connection) return;
  static constexpr char kRefusal[] =
      "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)g_output_stream_write_all(g_io_stream_get_output_stream(connection), kRefusal,
                                  sizeof kRefusal - 1, nullptr, nullptr, nullptr);
  (void)g_io_stream_close(connection, nullptr, nullptr);
  g_object_unref(connection);
}

void watch_request(SoupServer*, SoupServerMessage* message, gpointer) {
  g_signal_connect(message, "got-headers", G_CALLBACK(refuse_large_body), nullptr);
}

std::uint16_t listening_port(SoupServer* server) {
  GSList* uris = soup_server_get_uris(server);
  const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return static_cast<std::uint16_t>(port > 0 ? port : 0);
}

}  // namespace

RedirectListener::RedirectListener(SoupServer* server, OnRedirect on_redirect)
    : server_(server), on_redirect_(std::move(on_redirect)) {}

RedirectListener::~RedirectListener() {
  if (redirect_message_) {
    g_signal_handler_disconnect(redirect_message_, finished_handler_);
    g_object_unref(redirect_message_);
  }
  if (stop_source_ != 0) g_source_remove(stop_source_);
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

Result<std::unique_ptr<RedirectListener>> RedirectListener::start(std::uint16_t port,
                                                                  OnRedirect on_redirect) {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  std::unique_ptr<RedirectListener> listener(new RedirectListener(server, std::move(on_redirect)));
  soup_server_add_handler(server, nullptr, on_request, listener.get(), nullptr);
  g_signal_connect(server, "request-started", G_CALLBACK(watch_request), nullptr);

  // Loopback only: the redirect comes from the user's own browser, and
  // nothing else on the network may hand the page an address.
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, port);
  GError* error = nullptr;
  const bool listening = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0),
                                            &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) {
    Error failure{"cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error->message};
    g_error_free(error);
    return failure;
  }
  listener->port_ = listening_port(server);
  return listener;
}

int RedirectListener::stop_listening(void* data) {
  auto* self = static_cast<RedirectListener*>(data);
  self->stop_source_ = 0;
  soup_server_disconnect(self->server_);
  return G_SOURCE_REMOVE;
}

void RedirectListener::on_request(SoupServer* server, SoupServerMessage* message, const char*,
                                  GHashTable*, void* data) {
  auto* self = static_cast<RedirectListener*>(data);
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC,
                                   kClosePage, sizeof kClosePage - 1);
  if (!self->listening_) return;
  self->listening_ = false;
  // Disconnecting the server drops its open connections too, this one
  // among them: it waits until the page has been sent.
  self->redirect_message_ = SOUP_SERVER_MESSAGE(g_object_ref(message));
  self->finished_handler_ = g_signal_connect(
      message, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
        auto* listener = static_cast<RedirectListener*>(data);
        if (listener->stop_source_ == 0) {
          listener->stop_source_ = g_idle_add(stop_listening, listener);
        }
      }),
      self);
  (void)server;

  char* url = g_uri_to_string(soup_server_message_get_uri(message));
  const std::string text = printable_address(url ? url : "");
  g_free(url);
  try {
    self->on_redirect_(text);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "orvel: oauth redirect handler failed: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "orvel: oauth redirect handler failed\n");
  }
}

}  // namespace orvel::oauth
