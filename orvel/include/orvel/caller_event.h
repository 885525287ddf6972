// Events that a plug-in sends, after it has answered, to the document that
// made one of its calls and to no other. The page side of the bridge keeps
// the identifiers of the plug-in calls that its document made and dispatches
// such an event (on window, as a CustomEvent with the detail) only when the
// identifier is one of them; a document that has taken the place of the
// caller (a navigation, a reload) knows nothing of it and gets nothing.
#pragma once

#include <string>
#include <string_view>

#include "orvel/invoke.h"

namespace orvel {

// The script that hands `event` with the JSON value `detail_json` to the
// document that made the call `call_id`.
std::string make_caller_event_script(std::string_view call_id, std::string_view event,
                                     std::string_view detail_json);

// Queues that script in the window of `call`. Fails when it cannot be queued
// (the window has gone, the event loop has ended).
Status send_event_to_caller(const ReplyChannel& call, std::string_view event,
                            std::string_view detail_json);

}  // namespace orvel
