#include "bridge_route.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "orvel/json_reader.h"
#include "web_address.h"

namespace orvel::bridge {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// What routing needs of the page's message: the first occurrence of each
// key it knows, the argument value as a range of the text.
struct MessageFields {
  std::optional<std::string> id;
  std::optional<std::string> call;
  std::optional<std::string> cmd;
  std::optional<std::string> url;
  std::optional<bool> fullscreen;
  bool seen_id = false, seen_call = false, seen_cmd = false, seen_url = false,
       seen_fullscreen = false;
  bool has_args = false;
  std::size_t args_begin = 0;
  std::size_t args_end = 0;
};

// The value of a key's first occurrence when it is a string; the value of a
// later occurrence, or any other value, is passed over.
Status read_string_field(json::Reader& reader, std::optional<std::string>& field, bool& seen) {
  auto value = reader.peek();
  if (!value) return value.error();
  const bool first = !seen;
  seen = true;
  if (!first || value.value()->kind != json::TokenKind::String) return reader.skip_value();
  field = value.value()->text;
  (void)reader.next();
  return {};
}

// Reads the message's top-level object; `fields` keeps what was read before
// a fault, so that a call whose identifier came first can still be refused.
Status read_message(json::Reader& reader, MessageFields& fields) {
  auto opening = reader.next();
  if (!opening) return opening.error();
  if (opening.value()->kind != json::TokenKind::ObjectStart) return reader.skip_value();
  for (;;) {
    auto entry = reader.next();
    if (!entry) return entry.error();
    if (entry.value()->kind == json::TokenKind::ObjectEnd) break;
    const std::string key = entry.value()->text;
    Status read;
    if (key == "id") {
      read = read_string_field(reader, fields.id, fields.seen_id);
    } else if (key == "call") {
      read = read_string_field(reader, fields.call, fields.seen_call);
    } else if (key == "cmd") {
      read = read_string_field(reader, fields.cmd, fields.seen_cmd);
    } else if (key == "url") {
      read = read_string_field(reader, fields.url, fields.seen_url);
    } else if (key == "fullscreen" && !fields.seen_fullscreen) {
      fields.seen_fullscreen = true;
      auto value = reader.peek();
      if (value && value.value()->kind == json::TokenKind::Boolean) fields.fullscreen = value.value()->boolean;
      read = reader.skip_value();
    } else if (key == "args" && !fields.has_args) {
      auto value = reader.peek();
      if (!value) return value.error();
      const std::size_t begin = value.value()->first_byte;
      read = reader.skip_value();
      fields.has_args = true;
      fields.args_begin = begin;
      fields.args_end = reader.end_of_read();
    } else {
      read = reader.skip_value();
    }
    if (!read) return read;
  }
  return reader.expect_document_end();
}

RoutedCall refuse(std::string call_id, std::string text) {
  RoutedCall call;
  call.route = Route::Refuse;
  call.call_id = std::move(call_id);
  call.refusal = std::move(text);
  return call;
}

enum class Caller { OwnOrigin, RemoteDomain, Outside };

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The access entries that admit a top-level document of `origin` in the
// window `window_label`: a page over the scheme of the window's start address
// whose host is the entry's domain, in one of the entry's windows, with the
// API enabled. An opaque origin ("null") has no host and is never admitted.
std::vector<const RemoteDomainAccess*> admitting_entries(std::string_view origin,
                                                         std::string_view window_label,
                                                         const Scope& scope) {
  std::vector<const RemoteDomainAccess*> entries;
  const auto parts = parse_origin(origin);
  if (!parts || parts->scheme != scope.remote_scheme) return entries;
  for (const auto& access : scope.remote_domain_access) {
    const bool in_window = std::find(access.windows.begin(), access.windows.end(),
                                     window_label) != access.windows.end();
    if (access.enable_api && in_window && parts->host == lower(access.domain)) {
      entries.push_back(&access);
    }
  }
  return entries;
}

Caller classify(std::string_view origin, std::string_view window_label, const Scope& scope) {
  if (origin == scope.own_origin) return Caller::OwnOrigin;
  return admitting_entries(origin, window_label, scope).empty() ? Caller::Outside
                                                                : Caller::RemoteDomain;
}

// Plug-in commands reach a remote page only when its entry names the plug-in.
bool remote_may_call_plugin(std::string_view origin, std::string_view window_label,
                            std::string_view plugin, const Scope& scope) {
  for (const RemoteDomainAccess* access : admitting_entries(origin, window_label, scope)) {
    if (std::find(access->plugins.begin(), access->plugins.end(), plugin) != access->plugins.end()) {
      return true;
    }
  }
  return false;
}

RoutedCall route_invoke(RoutedCall call, MessageFields& fields, PageMessage& message,
                        std::string_view window_label, Caller caller, const Scope& scope) {
  if (!fields.cmd) return refuse(std::move(call.call_id), "the shell received a call without a command name");
  // The argument value as the page sent it, still text: it keeps key order
  // and repeated keys, and its reader takes the byte blocks as they come.
  auto arguments = std::make_shared<CallArguments>();
  if (fields.has_args) {
    arguments->begin = fields.args_begin;
    arguments->end = fields.args_end;
  }
  arguments->message = std::move(message.text);
  arguments->blocks = std::move(message.blocks);
  call.arguments = std::move(arguments);

  const std::string& command = *fields.cmd;
  const std::string_view origin = message.origin;
  if (command.compare(0, kPluginPrefix.size(), kPluginPrefix) == 0) {
    const std::string_view rest = std::string_view(command).substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0) {
      return refuse(std::move(call.call_id), "the shell received a malformed plug-in command");
    }
    const std::string plugin(rest.substr(0, bar));
    if (caller != Caller::OwnOrigin &&
        !remote_may_call_plugin(origin, window_label, plugin, scope)) {
      return refuse(std::move(call.call_id),
                    "plug-in " + plugin + " may not be called from " + std::string(origin));
    }
    call.route = Route::PluginCommand;
    call.plugin = plugin;
    call.command = std::string(rest.substr(bar + 1));
    return call;
  }
  call.route = Route::ProgramCommand;
  call.command = std::move(*fields.cmd);
  return call;
}

}  // namespace

Scope scope_of(const ShellContext& context) {
  return Scope{context.own_origin, context.config.remote_domain_access};
}

Scope window_scope(const Scope& app_scope, std::string_view start_address) {
  Scope scope = app_scope;
  const auto colon = start_address.find(':');
  const std::string scheme = lower(start_address.substr(0, colon == std::string_view::npos ? 0 : colon));
  // A window that starts elsewhere (the own origin) admits remote pages over
  // https only.
  if (scheme == "http" || scheme == "https") scope.remote_scheme = scheme;
  return scope;
}

bool admits_top_document(std::string_view origin, std::string_view window_label, const Scope& scope) {
  return classify(origin, window_label, scope) != Caller::Outside;
}

RoutedCall route_message(PageMessage message, std::string_view window_label, const Scope& scope) {
  // The page writes this text: the reader holds up against any of it (no
  // recursion, so deep nesting cannot exhaust the stack), and a text cut in
  // the middle of a UTF-16 pair reads as the web view reads it.
  json::ReadOptions options;
  options.lone_surrogates_as_replacement = true;
  // Iterative, the reader spends one byte a level: a page may nest as deep
  // as its own script engine lets it.
  options.nesting_budget = SIZE_MAX;
  options.blocks = message.blocks;
  json::Reader reader(message.text, options);
  MessageFields fields;
  const Status read = read_message(reader, fields);
  // Without an identifier the page cannot be waiting for an answer.
  if (!fields.id || fields.id->empty()) return {};
  auto call_id = std::move(fields.id);
  if (!read) {
    return refuse(std::move(*call_id), "the shell could not read the call: " + read.error().message);
  }
  const std::string& origin = message.origin;

  if (!message.top) {
    return refuse(std::move(*call_id), "the shell answers calls only from the top-level document");
  }
  const Caller caller = classify(origin, window_label, scope);
  if (caller == Caller::Outside) {
    return refuse(std::move(*call_id), "the shell refuses calls from " + origin + " in window " +
                                           std::string(window_label));
  }

  RoutedCall call;
  call.call_id = std::move(*call_id);
  const auto& kind = fields.call;
  if (!kind) return refuse(std::move(call.call_id), "the shell received a call of no kind");
  if (*kind == "invoke") {
    return route_invoke(std::move(call), fields, message, window_label, caller, scope);
  }
  if (*kind == "startDragging") {
    call.route = Route::StartDragging;
  } else if (*kind == "isFullscreen") {
    call.route = Route::IsFullscreen;
  } else if (*kind == "setFullscreen") {
    if (!fields.fullscreen) {
      return refuse(std::move(call.call_id), "setFullscreen needs true or false");
    }
    call.route = Route::SetFullscreen;
    call.fullscreen = *fields.fullscreen;
  } else if (*kind == "open") {
    auto& address = fields.url;
    if (!address || !is_browser_address(*address)) {
      return refuse(std::move(call.call_id), "the shell opens only http and https addresses");
    }
    call.route = Route::OpenAddress;
    call.address = std::move(*address);
  } else {
    return refuse(std::move(call.call_id), "the shell offers no interface " + *kind);
  }
  return call;
}

}  // namespace orvel::bridge
