/*
 * Sends each page call, by its exact command name, to a detached task on the shell's runtime, so
 * the main thread never waits for a download.
 */
#include "app/invoke/dispatch.h"

#include <string>

#include "app/invoke/command_tasks.h"
#include "orvel/app.h"

namespace tovlen {

namespace {

template <void (*command_task)(orvel::InvokeCall)>
void start_task(orvel::InvokeCall call) {
  orvel::AppHandle app = orvel::app_handle_argument(call.command, "app", call);
  // The whole call moves into the task, reply channel included, and the task answers it.
  orvel::spawn_task(app, [call = std::move(call)]() mutable { command_task(std::move(call)); });
}

}  // namespace

void dispatch_page_command(orvel::InvokeCall call) {
  if (call.command == "download_file_by_binary") return start_task<download_file_by_binary_task>(std::move(call));
  if (call.command == "download_file") return start_task<download_file_task>(std::move(call));
  orvel::reject_call(call.reply, "command " + call.command + " not found");
}

}  // namespace tovlen
