// A message from a page through the bridge's router, the program's
// dispatcher and both argument readers. The first byte chooses the form:
// even, the rest is the relay's whole envelope; odd, the rest is the page's
// message, wrapped in an envelope whose origin, top-level flag and window the
// first byte's other bits choose. Whatever arrives, a call that reaches the
// dispatcher is either started as exactly one task or answered exactly once;
// the tasks themselves are never run, so nothing is fetched or written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/invoke/dispatch.h"
#include "app/invoke/download_params.h"
#include "bridge_route.h"
#include "orvel/invoke.h"
#include "orvel/testing/recording_shell.h"

namespace {

const orvel::bridge::Scope& scope() {
  static const orvel::bridge::Scope scope{
      "orvel://localhost", {orvel::RemoteDomainAccess{"example.com", {"wexo"}, true, {}}}};
  return scope;
}

constexpr std::string_view kOrigins[] = {
    "orvel://localhost", "https://example.com", "http://example.com:8080",
    "https://sub.example.com", "https://example.com.evil.test", "null", "file://", "",
};

std::string envelope_for(std::uint8_t form, std::string_view message) {
  const std::string_view origin = kOrigins[(form >> 1) % std::size(kOrigins)];
  const bool top = (form & 0x10) == 0;
  return "{\"origin\":" + orvel::json_string_literal(origin) +
         ",\"top\":" + (top ? "true" : "false") +
         ",\"message\":" + orvel::json_string_literal(message) + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t form = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string envelope = (form & 1) ? envelope_for(form, rest) : std::string(rest);
  const std::string label = (form & 0x20) ? "other" : "wexo";

  auto routed = orvel::bridge::route_message(envelope, label, scope());
  if (routed.route != orvel::bridge::Route::ProgramCommand) return 0;

  auto app = orvel::testing::RecordingApp::create();
  auto window = app->add_window(label);
  orvel::InvokeCall call{routed.command, routed.arguments, window, {window, routed.call_id}};

  // Both readers see every routed argument object, whatever the command.
  (void)tovlen::take_download_file_params(call.command, call);
  (void)tovlen::take_binary_download_params(call.command, call);

  tovlen::dispatch_page_command(call);
  const auto spawned = app->log()->only({"spawn_task"}).size();
  const auto answered = window->scripts().size();
  if (spawned + answered != 1) std::abort();
  return 0;
}
