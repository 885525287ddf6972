#include "bridge_route.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "web_address.h"

namespace orvel::bridge {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The page's message and its argument object share one allocator, so the
// arguments can be handed on without copying a possibly large value.
struct ParsedMessage {
  rapidjson::MemoryPoolAllocator<> pool;
  JsonDocument message{&pool};
  JsonDocument arguments{&pool};
};

const rapidjson::Value* first_member(const rapidjson::Value& object, std::string_view key) {
  if (!object.IsObject()) return nullptr;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == key) {
      return &it->value;
    }
  }
  return nullptr;
}

std::optional<std::string> string_member(const rapidjson::Value& object, std::string_view key) {
  const rapidjson::Value* value = first_member(object, key);
  if (!value || !value->IsString()) return std::nullopt;
  return std::string(value->GetString(), value->GetStringLength());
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

RoutedCall route_invoke(RoutedCall call, std::shared_ptr<ParsedMessage> parsed,
                        std::string_view origin, std::string_view window_label, Caller caller,
                        const Scope& scope) {
  auto command = string_member(parsed->message, "cmd");
  if (!command) return refuse(std::move(call.call_id), "the shell received a call without a command name");
  // The argument object as the page sent it; moved out of the message (same
  // allocator), which keeps key order and repeated keys.
  if (auto* args = const_cast<rapidjson::Value*>(first_member(parsed->message, "args"))) {
    static_cast<rapidjson::Value&>(parsed->arguments).Swap(*args);
  }
  call.arguments = std::shared_ptr<const JsonDocument>(parsed, &parsed->arguments);

  if (command->compare(0, kPluginPrefix.size(), kPluginPrefix) == 0) {
    const std::string_view rest = std::string_view(*command).substr(kPluginPrefix.size());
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
  call.command = std::move(*command);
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

RoutedCall route_message(std::string_view envelope_text, std::string_view window_label,
                         const Scope& scope) {
  // Iterative parsing: the page decides how deep its message nests, and a
  // recursive parser would give it the native stack.
  rapidjson::Document envelope;
  envelope.Parse<rapidjson::kParseIterativeFlag>(envelope_text.data(), envelope_text.size());
  if (envelope.HasParseError() || !envelope.IsObject()) return {};
  const auto origin = string_member(envelope, "origin");
  const auto message_text = string_member(envelope, "message");
  const rapidjson::Value* top = first_member(envelope, "top");
  if (!origin || !message_text || !top || !top->IsBool()) return {};

  auto parsed = std::make_shared<ParsedMessage>();
  // The page writes this text, so the parser must hold up against any of it:
  // the iterative parser cannot be driven into a stack overflow by deep
  // nesting, and the library's full-precision number path is left out, since
  // a long significand after many zeros sends it to read far outside its
  // tables.
  parsed->message.Parse<rapidjson::kParseIterativeFlag>(message_text->data(),
                                                        message_text->size());
  if (parsed->message.HasParseError() || !parsed->message.IsObject()) return {};
  auto call_id = string_member(parsed->message, "id");
  // Without an identifier the page cannot be waiting for an answer.
  if (!call_id || call_id->empty()) return {};

  if (!top->GetBool()) {
    return refuse(std::move(*call_id), "the shell answers calls only from the top-level document");
  }
  const Caller caller = classify(*origin, window_label, scope);
  if (caller == Caller::Outside) {
    return refuse(std::move(*call_id), "the shell refuses calls from " + *origin + " in window " +
                                           std::string(window_label));
  }

  RoutedCall call;
  call.call_id = std::move(*call_id);
  const auto kind = string_member(parsed->message, "call");
  if (!kind) return refuse(std::move(call.call_id), "the shell received a call of no kind");
  if (*kind == "invoke") {
    return route_invoke(std::move(call), std::move(parsed), *origin, window_label, caller, scope);
  }
  if (*kind == "startDragging") {
    call.route = Route::StartDragging;
  } else if (*kind == "isFullscreen") {
    call.route = Route::IsFullscreen;
  } else if (*kind == "setFullscreen") {
    const rapidjson::Value* flag = first_member(parsed->message, "fullscreen");
    if (!flag || !flag->IsBool()) {
      return refuse(std::move(call.call_id), "setFullscreen needs true or false");
    }
    call.route = Route::SetFullscreen;
    call.fullscreen = flag->GetBool();
  } else if (*kind == "open") {
    auto address = string_member(parsed->message, "url");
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
