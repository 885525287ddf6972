// The native half of the page bridge's security boundary, without any GTK:
// reads one message as the isolated relay posted it and decides, from the
// scope of the shell context, where the call goes or that it is refused.
//
// The relay reports with each message the document's own origin ("null" when
// it is opaque) and whether it is the top-level document; the page's message is the JSON text
// {"id", "call", ...}, with "call" one of "invoke" (with "cmd" and "args"),
// "startDragging", "isFullscreen", "setFullscreen" (with "fullscreen") and
// "open" (with "url"). Long byte arrays come beside the text, as blocks that
// a bare `#N` in it stands for. Routing reads the text with a pull reader,
// so it may run on any thread; the argument value is only checked for being
// well-formed and stays text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/context.h"
#include "orvel/invoke.h"

namespace orvel::bridge {

struct Scope {
  std::string_view own_origin;
  std::vector<RemoteDomainAccess> remote_domain_access;
  // The scheme of the window's start address when that is http or https:
  // pages of the remote domains are admitted over it alone, so that a
  // cleartext page never stands in for a site started over https.
  std::string remote_scheme = "https";
};

Scope scope_of(const ShellContext& context);

// The scope of one window, whose start address is `start_address` (already
// resolved against the own origin).
Scope window_scope(const Scope& app_scope, std::string_view start_address);

// Whether a top-level document of `origin` in the window `window_label` may
// call through the bridge at all.
bool admits_top_document(std::string_view origin, std::string_view window_label, const Scope& scope);

enum class Route {
  Drop,            // not a call at all: nobody waits for an answer
  Refuse,          // answer with `refusal`
  ProgramCommand,  // `command`, `arguments` to the program's dispatcher
  PluginCommand,   // `plugin`, `command`, `arguments` to the plug-in
  StartDragging,
  IsFullscreen,
  SetFullscreen,   // `fullscreen`
  OpenAddress,     // `address`, already checked to be http or https
};

struct RoutedCall {
  Route route = Route::Drop;
  std::string call_id;
  std::string refusal;
  std::string command;
  std::string plugin;
  std::shared_ptr<CallArguments> arguments;
  bool fullscreen = false;
  std::string address;
};

// One message as the relay of a window posted it.
struct PageMessage {
  std::string origin;
  bool top = false;
  std::string text;  // the page's JSON text
  std::vector<json::ByteBlock> blocks;
};

// Everything a message can be routed to is decided here; the window label is
// the one of the window whose relay posted the message. A message that does
// not read is refused with the reason when its call identifier came before
// the fault (the page's bridge writes it first), and dropped otherwise.
RoutedCall route_message(PageMessage message, std::string_view window_label, const Scope& scope);

}  // namespace orvel::bridge
