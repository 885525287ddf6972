/*
 * Checks that a call is settled once through its reply channel and that the reply script is well
 * formed. Copies of a ReplyChannel share one call: the first answer or rejection through any of
 * them is the only script the recording window gets, and a call left unanswered is rejected when
 * its last copy goes. The script must keep the identifier inside its literal and be valid UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/invoke.h"
#include "orvel/testing/recording_shell.h"

namespace orvel {
namespace {

TEST(PendingCall, TheFirstAnswerWinsAndLaterOnesAreDropped) {
  auto app = testing::RecordingApp::create();
  auto window = app->add_window("wexo");
  {
    const ReplyChannel reply = make_reply_channel(window, "id-1");
    // The copy settles the same call as the original.
    const ReplyChannel copy = reply;
    reply_to_call(copy, CallAnswer{true, "1"});
    // The call is already answered, so this adds no script.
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
  // Destroying `reply` alone settles nothing while `kept` still holds a copy.
  EXPECT_TRUE(window->scripts().empty()) << "a copy still holds the call";
  kept.reset();
  ASSERT_EQ(window->scripts().size(), 1u);
  EXPECT_EQ(window->scripts()[0],
            make_reply_script("id-2", CallAnswer{false, "\"the call ended without an answer\""}));
}

TEST(ReplyScript, KeepsTheIdentifierInsideItsLiteral) {
  // The identifier's quotes must stay escaped, so the whole of it reads as one string argument.
  const std::string script = make_reply_script("\");alert(1);(\"", CallAnswer{true, "null"});
  EXPECT_NE(script.find(R"(ipc("\");alert(1);(\"",true,null))"), std::string::npos) << script;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xE2 has top four bits 0xE, so 3; a stray continuation byte
    // gives 0.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // For 0xE2 and length 3, the payload is 0xE2 & (0x7F >> 3) = 0x02.
    std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses over-long forms, values past the Unicode range and surrogates.
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

TEST(ReplyScript, IsValidUtf8WhateverTheTextItCarries) {
  // Texts that embed what a page sent ("command ... not found", a file name
  // in an error) may hold bytes that are no UTF-8; the web view would refuse
  // the whole script and the call would never settle.
  struct Case {
    std::string text;
    std::string literal;
  };
  const std::vector<Case> cases = {
      {"c\xed\xbf\xbf.bin", "\"c\xef\xbf\xbd.bin\""},       // an encoded low surrogate
      {"a\xed\xa0\x80", "\"a\xef\xbf\xbd\""},               // an encoded high surrogate
      {"\xff\xfe", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xc3", "\"\xef\xbf\xbd\""},                            // cut short
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},         // over-long
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},  // kept as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_string_literal(c.text), c.literal);
    // The same bytes go into the identifier and into the answer, so both parts of the script are
    // checked.
    EXPECT_TRUE(is_valid_utf8(make_reply_script(c.text, CallAnswer{false, json_string_literal(c.text)})));
  }
}

}  // namespace
}  // namespace orvel
