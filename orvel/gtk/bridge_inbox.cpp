#include "bridge_inbox.h"

#include <glib.h>

#include <cstdint>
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

// The message, read and routed on the bridge's one worker: one thread, so
// that calls are routed in the order they were posted.
// Either a piece of a byte array or a call; both go through the one worker,
// so a call comes after its arrays.
struct Delivery {
  std::shared_ptr<BridgeInbox::Arrays> arrays;
  // A piece:
  GBytes* piece = nullptr;
  double size = 0;
  bool first = false;
  bool last = false;
  // A call:
  std::size_t blocks = 0;
  std::weak_ptr<GtkApp> app;
  std::weak_ptr<WebWindow> window;
  std::string label;
  // A copy: the window whose scope it is may be gone before the worker reads.
  bridge::Scope scope;
  bridge::PageMessage message;

  ~Delivery() {
    if (piece) g_bytes_unref(piece);
  }
};

void take_piece(Delivery& delivery) {
  BridgeInbox::Arrays& arrays = *delivery.arrays;
  // A call's first piece: whatever came before it belongs to a call whose
  // text never followed (its document went while its arrays were sent).
  if (delivery.first) arrays = {};
  if (arrays.spoilt) return;
  json::ByteBlock& block = arrays.current;
  if (!arrays.receiving) {
    block.clear();
    if (delivery.size > 0 && delivery.size < 1e12) block.reserve(static_cast<std::size_t>(delivery.size));
    arrays.receiving = true;
  }
  gsize length = 0;
  const auto* text = static_cast<const gchar*>(g_bytes_get_data(delivery.piece, &length));
  const std::size_t at = block.size();
  block.resize(at + (length / 4) * 3 + 3);
  gint state = 0;
  guint save = 0;
  const gsize written = length == 0 ? 0
      : g_base64_decode_step(text, length, reinterpret_cast<guchar*>(block.data() + at), &state, &save);
  block.resize(at + written);
  // Whole base64 groups only: anything else is no piece the relay wrote.
  if (length % 4 != 0) arrays.spoilt = true;
  if (delivery.last) {
    // Pieces of another sender's array mixed in, or some lost.
    if (static_cast<double>(block.size()) != delivery.size) arrays.spoilt = true;
    arrays.complete.push_back(std::move(block));
    block = {};
    arrays.receiving = false;
  }
}

void route_on_worker(gpointer data, gpointer) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  guarded("reading a bridge call", [&] {
    if (delivery->piece) {
      take_piece(*delivery);
      return;
    }
    // The arrays posted before this call are its own only when they are as
    // many as it says and all arrived whole; otherwise it gets none, and a
    // `#N` in it does not read.
    BridgeInbox::Arrays& arrays = *delivery->arrays;
    if (!arrays.spoilt && !arrays.receiving && arrays.complete.size() == delivery->blocks) {
      delivery->message.blocks = std::move(arrays.complete);
    }
    arrays = {};
    auto routed = std::make_shared<bridge::RoutedCall>(
        bridge::route_message(std::move(delivery->message), delivery->label, delivery->scope));
    if (routed->route == bridge::Route::Drop) return;
    // Weak references go to the main loop: a window or program that ended
    // in the meantime gets no call. The call then hands the live window to
    // its command as a strong handle, which the command may keep on a worker
    // (with its answer, say) and release there: that frees nothing of GTK's,
    // since the window gives up its GObjects on the main thread when it is
    // destroyed.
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

void BridgeInbox::receive(const std::shared_ptr<GtkApp>& app, const std::shared_ptr<WebWindow>& window,
                          const bridge::Scope& scope, JSCValue* post) {
  if (!jsc_value_is_object(post)) return;
  const Property message(post, "message");
  if (!jsc_value_is_string(message.value)) {
    const Property bytes(post, "bytes");
    if (!jsc_value_is_string(bytes.value)) return;
    const Property size(post, "size");
    const Property first(post, "first");
    const Property last(post, "last");
    auto piece = std::make_unique<Delivery>();
    piece->arrays = arrays_;
    piece->piece = jsc_value_to_string_as_bytes(bytes.value);  // base64 is ASCII: a copy
    piece->size = jsc_value_is_number(size.value) ? jsc_value_to_double(size.value) : 0;
    piece->first = jsc_value_to_boolean(first.value);
    piece->last = jsc_value_to_boolean(last.value);
    g_thread_pool_push(bridge_worker(), piece.release(), nullptr);
    return;
  }
  const Property origin(post, "origin");
  const Property top(post, "top");
  const Property count(post, "blocks");
  auto delivery = std::make_unique<Delivery>();
  delivery->app = app;
  delivery->window = window;
  delivery->label = window->label();
  delivery->scope = scope;
  delivery->message.origin = jsc_value_is_string(origin.value) ? string_of(origin.value) : "";
  delivery->message.top = jsc_value_is_boolean(top.value) && jsc_value_to_boolean(top.value);
  delivery->message.text = string_of(message.value);
  const double wanted = jsc_value_is_number(count.value) ? jsc_value_to_double(count.value) : 0;
  delivery->blocks = wanted >= 0 && wanted < 1e9 ? static_cast<std::size_t>(wanted) : SIZE_MAX;
  delivery->arrays = arrays_;
  g_thread_pool_push(bridge_worker(), delivery.release(), nullptr);
}

}  // namespace orvel::gtk
