#include "bridge_inbox.h"

#include <glib.h>

#include <string>
#include <utility>

#include "app.h"
#include "bridge_host.h"
#include "bridge_route.h"
#include "main_loop.h"
#include "window.h"

namespace orvel::gtk {

namespace {

// A property of the post, or null when there is none.
struct Property {
  Property(JSCValue* object, const char* name) : value(jsc_value_object_get_property(object, name)) {}
  ~Property() {
    if (value) g_object_unref(value);
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  JSCValue* value;
};

// The UTF-8 bytes of a string value. (Texts with a lone surrogate are cut
// short here; the page's bridge never sends one, since JSON.stringify writes
// them as escapes.)
std::string string_of(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

// Appends a text of characters U+0000 to U+00FF, as UTF-8, as one byte each.
// False when it holds any other character.
bool append_latin1(json::ByteBlock& out, const guint8* data, gsize size) {
  for (gsize i = 0; i < size;) {
    const guint8 c = data[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < size && (data[i + 1] & 0xC0) == 0x80) {
      out.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) | (data[i + 1] & 0x3F)));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// The message, read and routed on the bridge's one worker: one thread, so
// that calls are routed in the order they were posted.
struct Delivery {
  std::weak_ptr<GtkApp> app;
  std::weak_ptr<WebWindow> window;
  std::string label;
  const bridge::Scope* scope;
  bridge::PageMessage message;
};

void route_on_worker(gpointer data, gpointer) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  guarded("reading a bridge call", [&] {
    auto routed = std::make_shared<bridge::RoutedCall>(
        bridge::route_message(std::move(delivery->message), delivery->label, *delivery->scope));
    if (routed->route == bridge::Route::Drop) return;
    // Only weak references travel: the window is only ever released on the
    // main thread.
    (void)post_to_main_loop([app = delivery->app, window = delivery->window, routed] {
      auto live_app = app.lock();
      auto live_window = window.lock();
      if (!live_app || !live_window || live_window->destroyed()) return;
      handle_routed_call(*live_app, live_window, std::move(*routed));
    });
  });
}

GThreadPool* bridge_worker() {
  static GThreadPool* pool = g_thread_pool_new(route_on_worker, nullptr, 1, FALSE, nullptr);
  return pool;
}

}  // namespace

void BridgeInbox::receive_piece(JSCValue* post) {
  const Property bytes(post, "bytes");
  const Property size(post, "size");
  const Property last(post, "last");
  if (!jsc_value_is_string(bytes.value)) return;
  if (!receiving_) {
    current_.clear();
    if (jsc_value_is_number(size.value)) {
      const double wanted = jsc_value_to_double(size.value);
      if (wanted > 0 && wanted < 1e12) current_.reserve(static_cast<std::size_t>(wanted));
    }
    receiving_ = true;
  }
  GBytes* text = jsc_value_to_string_as_bytes(bytes.value);
  gsize length = 0;
  const auto* data = static_cast<const guint8*>(g_bytes_get_data(text, &length));
  const bool fits = append_latin1(current_, data, length);
  g_bytes_unref(text);
  // A piece that holds no bytes spoils its array: the call that takes it
  // then finds one array too few and is refused.
  if (!fits) {
    receiving_ = false;
    current_ = {};
    return;
  }
  if (jsc_value_to_boolean(last.value)) {
    blocks_.push_back(std::move(current_));
    current_ = {};
    receiving_ = false;
  }
}

void BridgeInbox::receive(const std::shared_ptr<GtkApp>& app, const std::shared_ptr<WebWindow>& window,
                          JSCValue* post) {
  if (!jsc_value_is_object(post)) return;
  const Property message(post, "message");
  if (!jsc_value_is_string(message.value)) {
    receive_piece(post);
    return;
  }
  const Property origin(post, "origin");
  const Property top(post, "top");
  const Property count(post, "blocks");
  auto delivery = std::make_unique<Delivery>();
  delivery->app = app;
  delivery->window = window;
  delivery->label = window->label();
  delivery->scope = &app->scope();
  delivery->message.origin = jsc_value_is_string(origin.value) ? string_of(origin.value) : "";
  delivery->message.top = jsc_value_is_boolean(top.value) && jsc_value_to_boolean(top.value);
  delivery->message.text = string_of(message.value);
  // The arrays posted before this call are its own only when they are as
  // many as it says; otherwise it gets none, and a `#N` in it does not read.
  const double wanted = jsc_value_is_number(count.value) ? jsc_value_to_double(count.value) : 0;
  if (!receiving_ && wanted == static_cast<double>(blocks_.size())) {
    delivery->message.blocks = std::move(blocks_);
  }
  blocks_ = {};
  current_ = {};
  receiving_ = false;
  g_thread_pool_push(bridge_worker(), delivery.release(), nullptr);
}

}  // namespace orvel::gtk
