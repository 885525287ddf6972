// Where the relay's posts arrive: on the main thread only what needs the
// script values is done (taking their texts and bytes out); the message is
// read and routed on the bridge's own worker, and only the routed call comes
// back to the main thread, where windows are looked up and answers given.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "orvel/json_reader.h"

namespace orvel::gtk {

class GtkApp;
class WebWindow;

class BridgeInbox {
 public:
  // One post of the relay of `window`. On the main thread. The relay posts
  // a call's byte arrays first, piece by piece ({bytes, size, last}: a piece
  // as a text of one character per byte, the array's size, whether it is its
  // last piece), then the call ({origin, top, message, blocks}), which takes
  // the arrays that came before it.
  void receive(const std::shared_ptr<GtkApp>& app, const std::shared_ptr<WebWindow>& window,
               JSCValue* post);

 private:
  void receive_piece(JSCValue* post);

  std::vector<json::ByteBlock> blocks_;  // complete arrays for the next call
  json::ByteBlock current_;              // the array that is arriving
  bool receiving_ = false;
};

}  // namespace orvel::gtk
