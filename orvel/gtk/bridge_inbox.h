// Where the relay's posts arrive: on the main thread only what needs the
// script values is done (taking their texts and bytes out); the message is
// read and routed on the bridge's own worker, and only the routed call comes
// back to the main thread, where windows are looked up and answers given.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "bridge_route.h"
#include "orvel/json_reader.h"

namespace orvel::gtk {

class GtkApp;
class WebWindow;

class BridgeInbox {
 public:
  // One post of the relay of `window`. On the main thread. The relay posts
  // a call's byte arrays first, piece by piece ({bytes, size, first, last}:
  // a piece in base64, the array's size, whether it is the call's first
  // piece, whether it is its array's last), then the call ({origin, top,
  // message, blocks}), which takes the arrays that came before it. The call
  // is judged by the window's `scope`.
  void receive(const std::shared_ptr<GtkApp>& app, const std::shared_ptr<WebWindow>& window,
               const bridge::Scope& scope, JSCValue* post);

  // The arrays of the window's next call as they are put together; only the
  // bridge's worker touches what is inside.
  struct Arrays {
    std::vector<json::ByteBlock> complete;
    json::ByteBlock current;
    bool receiving = false;
    bool spoilt = false;  // a piece did not decode: the call gets no arrays
  };

 private:
  std::shared_ptr<Arrays> arrays_ = std::make_shared<Arrays>();
};

}  // namespace orvel::gtk
