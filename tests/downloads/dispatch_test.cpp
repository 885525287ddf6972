// The dispatcher: exact command names start a task and answer nothing yet;
// every other name is refused on the spot.
#include <gtest/gtest.h>

#include <string>

#include "app/invoke/dispatch.h"
#include "orvel/testing/recording_shell.h"
#include "support/page_calls.h"

namespace {

using downloads_test::find_answer;
using downloads_test::make_call;

// Names must match exactly: case, surrounding spaces, prefixes and suffixes all count. The refusal
// text embeds the name unchanged, quotes included.
TEST(DispatchPageCommand, RefusesEveryOtherNameAsSent) {
  auto app = orvel::testing::RecordingApp::create();
  auto window = app->add_window("wexo");
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"Download_file", "command Download_file not found"},
      {"DOWNLOAD_FILE_BY_BINARY", "command DOWNLOAD_FILE_BY_BINARY not found"},
      {"download_file ", "command download_file  not found"},
      {" download_file", "command  download_file not found"},
      {"download", "command download not found"},
      {"download_file_by", "command download_file_by not found"},
      {"download_file_by_binary2", "command download_file_by_binary2 not found"},
      {"", "command  not found"},
      {"say \"hi\"", "command say \"hi\" not found"},
  };
  for (const Case& c : cases) {
    // The arguments are a valid record, so a refusal can only come from the name.
    auto call = make_call(c.name, R"({"params":{"url":"http://127.0.0.1:1/","filename":"f"}})", window);
    // The id is copied out before the call is moved into the dispatcher.
    const std::string id = call.reply.call_id;
    tovlen::dispatch_page_command(std::move(call));
    auto answer = find_answer(*window, id);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_FALSE(answer->success) << c.name;
    EXPECT_EQ(answer->text(), c.text);
  }
  // A refused name starts no task and shows no toast.
  EXPECT_TRUE(app->log()->only({"spawn_task"}).empty());
  EXPECT_TRUE(downloads_test::toasts(*window).empty());
}

// Even `{}`, which lacks `params`, starts a task. Arguments are read only inside the task, so the
// dispatcher gives no answer of its own.
TEST(DispatchPageCommand, TheTwoCommandsEachStartATaskAndReturn) {
  auto app = orvel::testing::RecordingApp::create();
  auto window = app->add_window("wexo");
  for (const char* name : {"download_file", "download_file_by_binary"}) {
    auto call = make_call(name, "{}", window);
    const std::string id = call.reply.call_id;
    tovlen::dispatch_page_command(std::move(call));
    // Nothing has run yet: the call waits for its task.
    EXPECT_FALSE(find_answer(*window, id)) << name;
  }
  // Exactly one task per command was spawned.
  EXPECT_EQ(app->log()->only({"spawn_task"}).size(), 2u);
  EXPECT_TRUE(window->scripts().empty());

  // The tasks answer the calls (here: both lack `params`), without toasts.
  app->run_tasks();
  const auto scripts = window->scripts();
  // One answer script per call. Argument failures show no toast, so these two scripts are the only
  // ones.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_TRUE(downloads_test::toasts(*window).empty());
}

}  // namespace
