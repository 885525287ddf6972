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

// Either a piece of a byte array or a call; both go through the bridge's one
// worker, so that a call comes after its arrays and calls are routed in the
// order they were posted.
struct Delivery {
  std::shared_ptr<BridgeInbox::Documents> documents;
  std::string document;  // the relay's token
  std::string call;      // the call's identifier
  // A piece:
  GBytes* piece = nullptr;
  double block = 0;
  double at = 0;
  double size = 0;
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

// A window has one top-level document at a time; each navigation can leave
// behind the arrays of the call its document was sending, which no call will
// take. A few documents are kept, the one fed least recently retired first:
// a live document is always the one being fed.
constexpr std::size_t kDocumentsKept = 4;

BridgeInbox::Arrays& arrays_of(BridgeInbox::Documents& documents, const std::string& token) {
  auto found = documents.by_token.find(token);
  if (found != documents.by_token.end()) return found->second;
  if (documents.by_token.size() >= kDocumentsKept) {
    auto oldest = documents.by_token.begin();
    for (auto it = documents.by_token.begin(); it != documents.by_token.end(); ++it) {
      if (it->second.fed < oldest->second.fed) oldest = it;
    }
    documents.by_token.erase(oldest);
  }
  return documents.by_token[token];
}

void spoil(BridgeInbox::Arrays& arrays) {
  arrays.spoilt = true;
  arrays.complete = {};
  arrays.current = {};
}

// A piece counts only in its place: the next one of its call's array, in
// the array that comes next. A piece of another call starts that call: the
// page refused the one before it (its array changed on the way).
void take_piece(Delivery& delivery) {
  BridgeInbox::Arrays& arrays = arrays_of(*delivery.documents, delivery.document);
  arrays.fed = ++delivery.documents->pieces;
  if (arrays.call != delivery.call) {
    arrays = {};
    arrays.call = delivery.call;
    arrays.fed = delivery.documents->pieces;
  }
  if (arrays.spoilt) return;
  const bool begins = arrays.current_size < 0;
  const bool in_place = delivery.block == static_cast<double>(arrays.complete.size()) &&
                        delivery.at == static_cast<double>(arrays.current.size()) &&
                        (begins ? delivery.size >= 0 && delivery.size < 1e12 : delivery.size == arrays.current_size);
  if (!in_place) {
    spoil(arrays);
    return;
  }
  json::ByteBlock& block = arrays.current;
  if (begins) {
    arrays.current_size = delivery.size;
    block.reserve(static_cast<std::size_t>(delivery.size));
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
  // Whole base64 groups only, and never past the array's end: anything else
  // is no piece the relay wrote.
  if (length % 4 != 0 || static_cast<double>(block.size()) > arrays.current_size) {
    spoil(arrays);
    return;
  }
  if (static_cast<double>(block.size()) == arrays.current_size) {
    arrays.complete.push_back(std::move(block));
    block = {};
    arrays.current_size = -1;
  }
}

// Whether the call `delivery` finds its arrays, all of them whole and in
// their order, among the pieces of its own document; they move into its
// message. Its document's pieces are done with either way.
bool take_arrays(Delivery& delivery) {
  auto& by_token = delivery.documents->by_token;
  auto found = by_token.find(delivery.document);
  if (found == by_token.end()) return delivery.blocks == 0;
  BridgeInbox::Arrays arrays = std::move(found->second);
  by_token.erase(found);
  if (arrays.call != delivery.call) return delivery.blocks == 0;
  if (arrays.spoilt || arrays.current_size >= 0 || arrays.complete.size() != delivery.blocks) return false;
  delivery.message.blocks = std::move(arrays.complete);
  return true;
}

void route_on_worker(gpointer data, gpointer) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  guarded("reading a bridge call", [&] {
    if (delivery->piece) {
      take_piece(*delivery);
      return;
    }
    const bool whole = take_arrays(*delivery);
    auto routed = std::make_shared<bridge::RoutedCall>(
        bridge::route_message(std::move(delivery->message), delivery->label, delivery->scope));
    if (routed->route == bridge::Route::Drop) return;
    if (!whole) {
      // Without its own arrays the call is not the one the page made.
      routed->route = bridge::Route::Refuse;
      routed->refusal = "the shell did not receive the call's byte arrays whole";
      routed->arguments = nullptr;
    }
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
  const Property document(post, "document");
  const Property call(post, "call");
  if (!jsc_value_is_string(document.value) || !jsc_value_is_string(call.value)) return;
  const auto number = [](const Property& property) {
    return jsc_value_is_number(property.value) ? jsc_value_to_double(property.value) : -1;
  };
  auto delivery = std::make_unique<Delivery>();
  delivery->documents = documents_;
  delivery->document = string_of(document.value);
  delivery->call = string_of(call.value);
  const Property message(post, "message");
  if (!jsc_value_is_string(message.value)) {
    const Property bytes(post, "bytes");
    if (!jsc_value_is_string(bytes.value)) return;
    delivery->piece = jsc_value_to_string_as_bytes(bytes.value);  // base64 is ASCII: a copy
    delivery->block = number(Property(post, "block"));
    delivery->at = number(Property(post, "at"));
    delivery->size = number(Property(post, "size"));
    g_thread_pool_push(bridge_worker(), delivery.release(), nullptr);
    return;
  }
  const Property origin(post, "origin");
  const Property top(post, "top");
  delivery->app = app;
  delivery->window = window;
  delivery->label = window->label();
  delivery->scope = scope;
  delivery->message.origin = jsc_value_is_string(origin.value) ? string_of(origin.value) : "";
  delivery->message.top = jsc_value_is_boolean(top.value) && jsc_value_to_boolean(top.value);
  delivery->message.text = string_of(message.value);
  const double wanted = number(Property(post, "blocks"));
  delivery->blocks = wanted >= 0 && wanted < 1e9 ? static_cast<std::size_t>(wanted) : SIZE_MAX;
  g_thread_pool_push(bridge_worker(), delivery.release(), nullptr);
}

}  // namespace orvel::gtk
