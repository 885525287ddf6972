/*
 * Turns a routed bridge call into at most one answer on its window's reply channel. Shell routes
 * such as dragging, fullscreen and opening an address are answered here. Commands go to the
 * program's handler or to a plug-in named in the call, which answer through the channel they are
 * handed. An exception thrown while handling becomes a rejection.
 */
#include "bridge_host.h"

#include "app.h"
#include "bridge_route.h"
#include "shell_open.h"

namespace orvel::gtk {

namespace {

// Success resolves with the JSON text null; failure rejects with the error's message.
void answer(const ReplyChannel& reply, const Status& outcome) {
  if (outcome) {
    reply_to_call(reply, CallAnswer{true, "null"});
  } else {
    reject_call(reply, outcome.error().message);
  }
}

}  // namespace

void handle_routed_call(GtkApp& app, const Window& window, bridge::RoutedCall routed) {
  // Dropped calls never get a reply channel, so they get no answer, and the Drop case inside the
  // switch is never reached.
  if (routed.route == bridge::Route::Drop) return;
  const ReplyChannel reply = make_reply_channel(window, routed.call_id);
  try {
    switch (routed.route) {
      case bridge::Route::Drop:
        return;
      case bridge::Route::Refuse:
        reject_call(reply, routed.refusal);
        return;
      case bridge::Route::ProgramCommand:
        // Without a program handler every program command is rejected; for a command named save
        // the message reads "command save not found".
        if (!app.command_handler()) {
          reject_call(reply, "command " + routed.command + " not found");
          return;
        }
        app.command_handler()(InvokeCall{routed.command, routed.arguments, window, reply});
        return;
      case bridge::Route::PluginCommand:
        if (Plugin* plugin = app.find_plugin(routed.plugin)) {
          plugin->on_command(routed.command, InvokeCall{routed.command, routed.arguments, window, reply});
        } else {
          reject_call(reply, "plugin " + routed.plugin + " not found");
        }
        return;
      case bridge::Route::StartDragging:
        answer(reply, window->start_dragging());
        return;
      case bridge::Route::IsFullscreen: {
        auto fullscreen = window->is_fullscreen();
        if (fullscreen) {
          // The boolean is sent as the JSON text true or false.
          reply_to_call(reply, CallAnswer{true, fullscreen.value() ? "true" : "false"});
        } else {
          reject_call(reply, fullscreen.error().message);
        }
        return;
      }
      case bridge::Route::SetFullscreen:
        answer(reply, window->set_fullscreen(routed.fullscreen));
        return;
      case bridge::Route::OpenAddress:
        answer(reply, open_in_browser(routed.address));
        return;
    }
  } catch (const std::exception& error) {
    // The handler failed before answering; the first answer wins, so a
    // handler that did answer keeps its answer.
    reject_call(reply, std::string("the call failed: ") + error.what());
  } catch (...) {
    reject_call(reply, "the call failed");
  }
}

}  // namespace orvel::gtk
