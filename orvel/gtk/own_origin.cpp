/*
 * Serves the compiled-in assets under the origin's URI scheme. Each request's path is unescaped,
 * matched to an asset, Brotli-decompressed and answered as an in-memory response. Unknown or
 * unescapable paths get 404, and a body that does not decompress gets 500. resolve_start_location
 * turns a window's start location into an address under that origin.
 */
#include "own_origin.h"

#include <brotli/decode.h>

#include <optional>

#include "main_loop.h"

namespace orvel::gtk {

namespace {

std::optional<std::string> decompress(std::span<const std::uint8_t> compressed) {
  // The decoder uses the default allocators. It is fed the whole input at once and drained 16 KiB
  // at a time for as long as it asks for more output room.
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!decoder) return std::nullopt;
  std::string out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[16384];
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(decoder);
  // Truncated input ends the loop with NEEDS_MORE_INPUT and corrupt input with ERROR; both give no
  // content.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
            const char* mime_type) {
  // The body moves to the heap and is freed by the GBytes' free function, so it lives as long as
  // the stream that reads it.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime_type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The engine hands over the path percent-escaped, as it travels; the table
// holds the files' own names. An escaped NUL names no file.
std::optional<std::string> decoded_path(const char* escaped) {
  gchar* decoded = g_uri_unescape_string(escaped ? escaped : "", nullptr);
  // GLib also returns null for an escape it refuses; either way the request gets 404.
  if (!decoded) return std::nullopt;
  std::string path = decoded;
  g_free(decoded);
  return path;
}

void serve(WebKitURISchemeRequest* request, const ShellContext& shell) {
  auto decoded = decoded_path(webkit_uri_scheme_request_get_path(request));
  if (!decoded) {
    finish(request, 404, "Not Found", "not found", "text/plain");
    return;
  }
  std::string path = std::move(*decoded);
  if (path.empty() || path == "/") path = "/index.html";
  // This is a linear search: the first asset whose path matches exactly wins.
  for (const Asset& asset : shell.assets) {
    if (asset.path != path) continue;
    if (auto content = decompress(asset.brotli)) {
      finish(request, 200, "OK", std::move(*content), std::string(asset.mime_type).c_str());
    } else {
      finish(request, 500, "Internal Server Error", "damaged asset", "text/plain");
    }
    return;
  }
  finish(request, 404, "Not Found", "not found", "text/plain");
}

}  // namespace

void serve_own_origin(WebKitWebContext* context, const ShellContext& shell) {
  const std::string_view origin = shell.own_origin;
  const std::string scheme(origin.substr(0, origin.find(':')));
  // The shell is passed as user data with no destroy notify, so it must outlive the web context;
  // the handler only reads it.
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        guarded("serving the own origin",
                [&] { serve(request, *static_cast<const ShellContext*>(data)); });
      },
      const_cast<ShellContext*>(&shell), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::string resolve_start_location(std::string_view location, std::string_view own_origin) {
  // The default start location maps to the bare origin, which serve answers with /index.html.
  if (location == "index.html") return std::string(own_origin);
  const std::string base = std::string(own_origin) + "/";
  const std::string relative(location);
  GError* error = nullptr;
  gchar* resolved = g_uri_resolve_relative(base.c_str(), relative.c_str(), G_URI_FLAGS_NONE, &error);
  if (!resolved) {
    g_clear_error(&error);
    // When GLib cannot resolve the location, it is returned as given.
    return relative;
  }
  std::string out = resolved;
  g_free(resolved);
  return out;
}

}  // namespace orvel::gtk
