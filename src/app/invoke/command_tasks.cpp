#include "app/invoke/command_tasks.h"

#include <string>

#include "app/invoke/download_file.h"
#include "app/invoke/download_file_by_binary.h"
#include "app/invoke/download_params.h"
#include "orvel/app.h"

namespace tovlen {

namespace {

// Success is answered as null, a failure as its text.
void answer_call(const orvel::ReplyChannel& reply, const orvel::Status& outcome) {
  if (outcome) {
    orvel::reply_to_call(reply, orvel::CallAnswer{true, "null"});
  } else {
    orvel::reject_call(reply, outcome.error().message);
  }
}

// Takes the call's two arguments; on success the record goes to `run` with
// the application handle and the reply channel. The call's argument object
// is let go as soon as the record holds its own copy (a blob's array is big).
template <class Take, class Run>
void run_command_task(orvel::InvokeCall call, Take take, Run run) {
  orvel::AppHandle app = orvel::app_handle_argument(call.command, "app", call);
  auto params = take(call.command, call);
  orvel::ReplyChannel reply = std::move(call.reply);
  call = orvel::InvokeCall{};
  if (!params) return answer_call(reply, params.error());
  run(std::move(app), std::move(params).value(), std::move(reply));
}

}  // namespace

void download_file_task(orvel::InvokeCall call) {
  run_command_task(std::move(call), take_download_file_params,
                   [](orvel::AppHandle app, DownloadFileParams params, orvel::ReplyChannel reply) {
                     download_file(std::move(app), std::move(params),
                                   [reply](orvel::Status outcome) { answer_call(reply, outcome); });
                   });
}

void download_file_by_binary_task(orvel::InvokeCall call) {
  run_command_task(std::move(call), take_binary_download_params,
                   [](orvel::AppHandle app, BinaryDownloadParams params, orvel::ReplyChannel reply) {
                     answer_call(reply, download_file_by_binary(std::move(app), std::move(params)));
                   });
}

}  // namespace tovlen
