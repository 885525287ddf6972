// Where the relay's posts arrive: on the main thread only what needs the
// script values is done (taking their texts and bytes out); the message is
// read and routed on the bridge's own worker, and only the routed call comes
// back to the main thread, where windows are looked up and answers given.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge_route.h"
#include "orvel/json_reader.h"

namespace orvel::gtk {

class GtkApp;
class WebWindow;

class BridgeInbox {
 public:
  // One post of the relay of `window`. On the main thread. The relay posts
  // a call's byte arrays first, piece by piece ({document, call, block, at,
  // size, bytes}: the relay's token for its document, the call's
  // identifier, the array's index in the call, the piece's offset in it,
  // the array's size and the piece in base64), then the call ({document,
  // call, origin, top, message, blocks}), which takes the arrays of its
  // pieces. The call is judged by the window's `scope`.
  void receive(const std::shared_ptr<GtkApp>& app, const std::shared_ptr<WebWindow>& window,
               const bridge::Scope& scope, JSCValue* post);

  // The arrays of a call as they are put together.
  struct Arrays {
    std::string call;
    std::vector<json::ByteBlock> complete;
    json::ByteBlock current;
    double current_size = -1;  // below zero: no array begun
    bool spoilt = false;       // a piece out of its place: the call is refused
    std::uint64_t fed = 0;     // when its last piece came, counted in pieces of the window
  };
  // Per document of the window, by the relay's token; only the bridge's
  // worker touches what is inside.
  struct Documents {
    std::map<std::string, Arrays> by_token;
    std::uint64_t pieces = 0;  // taken so far
  };

 private:
  std::shared_ptr<Documents> documents_ = std::make_shared<Documents>();
};

}  // namespace orvel::gtk
