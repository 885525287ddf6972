#include <gtest/gtest.h>

#include "orvel/invoke.h"
#include "orvel/testing/recording_shell.h"

namespace orvel {
namespace {

TEST(PendingCall, TheFirstAnswerWinsAndLaterOnesAreDropped) {
  auto app = testing::RecordingApp::create();
  auto window = app->add_window("wexo");
  {
    const ReplyChannel reply = make_reply_channel(window, "id-1");
    const ReplyChannel copy = reply;
    reply_to_call(copy, CallAnswer{true, "1"});
    reject_call(reply, "too late");
  }
  ASSERT_EQ(window->scripts().size(), 1u);
  EXPECT_EQ(window->scripts()[0], make_reply_script("id-1", CallAnswer{true, "1"}));
}

TEST(PendingCall, ACallLeftWithoutAnAnswerIsRejectedWhenItsLastChannelGoes) {
  auto app = testing::RecordingApp::create();
  auto window = app->add_window("wexo");
  std::optional<ReplyChannel> kept;
  {
    const ReplyChannel reply = make_reply_channel(window, "id-2");
    kept = reply;
  }
  EXPECT_TRUE(window->scripts().empty()) << "a copy still holds the call";
  kept.reset();
  ASSERT_EQ(window->scripts().size(), 1u);
  EXPECT_EQ(window->scripts()[0],
            make_reply_script("id-2", CallAnswer{false, "\"the call ended without an answer\""}));
}

TEST(ReplyScript, KeepsTheIdentifierInsideItsLiteral) {
  const std::string script = make_reply_script("\");alert(1);(\"", CallAnswer{true, "null"});
  EXPECT_NE(script.find(R"(ipc("\");alert(1);(\"",true,null))"), std::string::npos) << script;
}

}  // namespace
}  // namespace orvel
