/*
 * Checks orvel::parse_accelerator against two tables. The first holds texts that must parse, each
 * with the modifier flags and the key name the parser should give back. The second holds texts
 * that must be refused, each with a fragment the error message must contain. Each case runs inside
 * a trace of its text, so a failure names the input that caused it.
 */
#include <gtest/gtest.h>

#include <string>

#include "accelerator.h"

namespace {

// One accepted text and what it must parse to: the four modifier flags and the key in the parser's
// own spelling.
struct Valid {
  const char* text;
  bool ctrl, shift, alt, super;
  const char* key;
};

TEST(ParseAccelerator, ReadsModifiersAndOneKeyInAnyCase) {
  // Modifier names match in any case and through aliases ("CmdOrCtrl", "commandorcontrol" and
  // "Control" all set ctrl; "option" sets alt; "META" and "super" set super). Key names come back
  // normalised: "x" becomes "X", "Return" becomes "Enter", "esc" becomes "Escape", "ArrowLeft"
  // becomes "Left". A repeated modifier ("Ctrl+Control+K") is accepted, and a lone key ("F12")
  // needs no modifier.
  const Valid cases[] = {
      {"CmdOrCtrl+Shift+K", true, true, false, false, "K"},
      {"Alt+F1", false, false, true, false, "F1"},
      {"commandorcontrol+option+super+f24", true, false, true, true, "F24"},
      {"Control+META+x", true, false, false, true, "X"},
      {"CTRL+7", true, false, false, false, "7"},
      {"Shift+space", false, true, false, false, "Space"},
      {"Ctrl+Return", true, false, false, false, "Enter"},
      {"Ctrl+esc", true, false, false, false, "Escape"},
      {"Alt+ArrowLeft", false, false, true, false, "Left"},
      {"Ctrl+PageDown", true, false, false, false, "PageDown"},
      {"Ctrl+Plus", true, false, false, false, "Plus"},
      {"Ctrl+-", true, false, false, false, "-"},
      {"Ctrl+\\", true, false, false, false, "\\"},
      {"Ctrl+Control+K", true, false, false, false, "K"},
      {"F12", false, false, false, false, "F12"},
  };
  for (const Valid& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = orvel::parse_accelerator(c.text);
    // An ASSERT returns from the test function, so the first case that fails to parse ends the
    // loop and skips the later cases.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value().ctrl, c.ctrl);
    EXPECT_EQ(parsed.value().shift, c.shift);
    EXPECT_EQ(parsed.value().alt, c.alt);
    EXPECT_EQ(parsed.value().super, c.super);
    EXPECT_EQ(parsed.value().key, c.key);
  }
}

TEST(ParseAccelerator, RefusesInvalidTextsWithWhatIsWrong) {
  // Function keys are accepted only from F1 to F24, and without a leading zero. Spaces are not
  // trimmed, so in "Ctrl + K" the first part is "Ctrl " (with its space) and counts as an unknown
  // modifier. A text of only spaces is a single part and is read as a key. A non-ASCII key is
  // refused as unknown.
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty text"},
      {"Ctrl++K", "empty part"},
      {"Ctrl+", "empty part"},
      {"+K", "empty part"},
      {"Ctrl+Shift", "no key"},
      {"Hyper+K", "unknown modifier \"Hyper\""},
      {"Ctrl+Foo", "unknown key \"Foo\""},
      {"Ctrl+K+L", "two keys"},
      {"K+Ctrl", "after the key"},
      {"Ctrl+F25", "unknown key \"F25\""},
      {"Ctrl+F0", "unknown key \"F0\""},
      {"Ctrl+F01", "unknown key \"F01\""},
      {"Ctrl + K", "unknown modifier \"Ctrl \""},
      {"   ", "unknown key \"   \""},
      {"Ctrl+\xC3\xA9", "unknown key"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    auto parsed = orvel::parse_accelerator(text);
    ASSERT_FALSE(parsed.ok());
    const std::string& message = parsed.error().message;
    // Every message must quote the whole input, for example invalid accelerator "K+Ctrl", and must
    // also contain the reason fragment checked on the next line.
    EXPECT_NE(message.find("invalid accelerator \"" + std::string(text) + "\""), std::string::npos)
        << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message;
  }
}

}  // namespace
