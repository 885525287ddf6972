#include "orvel/caller_event.h"

namespace orvel {

std::string make_caller_event_script(std::string_view call_id, std::string_view event,
                                     std::string_view detail_json) {
  // Every text goes in as a JSON string literal, so nothing of it can leave
  // its literal; the page side decides whether this document made the call.
  std::string script = "(function(){var emit=window.__ORVEL_EVENT__;if(typeof emit===\"function\"){emit(";
  script += json_string_literal(call_id);
  script += ",";
  script += json_string_literal(event);
  script += ",";
  script += detail_json;
  script += ");}})();";
  return script;
}

Status send_event_to_caller(const ReplyChannel& call, std::string_view event,
                            std::string_view detail_json) {
  if (!call.window) return Error{"the calling window has gone"};
  return call.window->evaluate_script(make_caller_event_script(call.call_id, event, detail_json));
}

}  // namespace orvel
