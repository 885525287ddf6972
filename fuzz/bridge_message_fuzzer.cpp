// A message from a page through the bridge's router, the program's
// dispatcher and both argument readers. The rest after the first byte is the
// page's message text; the first byte's bits choose the origin, the
// top-level flag and the window the relay reports, and whether two byte
// blocks came with the message (which `#0` and `#1` in it stand for). Whatever arrives, a call that reaches the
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

orvel::bridge::PageMessage message_for(std::uint8_t form, std::string_view text) {
  orvel::bridge::PageMessage message;
  message.origin = kOrigins[(form >> 1) % std::size(kOrigins)];
  message.top = (form & 0x10) == 0;
  message.text = std::string(text);
  if (form & 0x40) message.blocks = {orvel::json::ByteBlock{0, 7, 255}, orvel::json::ByteBlock{}};
  return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t form = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string label = (form & 0x20) ? "other" : "wexo";

  auto routed = orvel::bridge::route_message(message_for(form, rest), label, scope());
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
