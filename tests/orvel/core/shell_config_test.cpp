/*
 * Checks read_shell_config against the program's own document and against hand-written texts. The
 * reader keeps defaults for absent keys and skips unknown ones. When it refuses a text, its
 * message names the reason and the line and column where reading stopped.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "orvel/config.h"

namespace orvel {
namespace {

std::string project_document() {
  // An unreadable file yields empty text, which the reader refuses as an empty document, so the
  // failure message below shows it.
  std::ifstream in(ORVEL_PROJECT_SHELL_DOCUMENT);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ShellConfig, ReadsTheProgramsDocument) {
  auto config = read_shell_config(project_document());
  ASSERT_TRUE(config) << config.error().message;
  const ShellConfig& c = config.value();
  EXPECT_EQ(c.product_name, "Tovlen");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_FALSE(c.csp.has_value());
  ASSERT_EQ(c.remote_domain_access.size(), 1u);
  EXPECT_EQ(c.remote_domain_access[0].windows, std::vector<std::string>{"wexo"});
  EXPECT_TRUE(c.remote_domain_access[0].enable_api);
  EXPECT_TRUE(c.remote_domain_access[0].plugins.empty());
  EXPECT_FALSE(c.updater_active);
  EXPECT_EQ(c.tray_icon_path, "../icons/icon.ico");
  EXPECT_TRUE(c.allowlist_all);
  EXPECT_TRUE(c.fs_all);
  EXPECT_EQ(c.fs_scope, std::vector<std::string>{"$DOWNLOAD/*"});
  EXPECT_TRUE(c.with_global_api);
  EXPECT_EQ(c.dist_dir, "../dist");
}

TEST(ShellConfig, SkipsUnknownKeysAndKeepsDefaults) {
  // Unknown keys are skipped whatever their values hold, both at the root and inside a known
  // section.
  auto config = read_shell_config(R"({"surprise": [1, {"x": null}], "package": {"other": 3}})");
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_FALSE(config.value().product_name.has_value());
  EXPECT_TRUE(config.value().remote_domain_access.empty());
  EXPECT_FALSE(config.value().with_global_api);
}

TEST(ShellConfig, RefusalsNameTheReasonAndThePlace) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1: the stray x in the first text is character 35. For a wrong type the
  // place is the value's last character, e.g. the closing quote of "yes" at 35.
  const Case cases[] = {
      {"{\"package\": {\"productName\": \"A\"}} x",
       "The document root must not be followed by other values. at line 1 column 35"},
      {"{\n  \"package\": {\n    \"productName\": \"A\",\n  }\n}",
       "Missing a name for object member. at line 4 column 3"},
      {"", "The document is empty. at line 1 column 1"},
      {"{\"package\": {\n  \"productName\": 7\n}}",
       "invalid type: integer `7`, expected a string at line 2 column 18"},
      {"{\"build\": {\"withGlobalOrvel\": \"yes\"}}",
       "invalid type: string \"yes\", expected a boolean at line 1 column 35"},
      {"{\"orvel\": {\"security\": {\"dangerousRemoteDomainIpcAccess\": [{\"domain\": \"a\", "
       "\"windows\": [\"w\", 3]}]}}}",
       "invalid type: integer `3`, expected a string at line 1 column 93"},
      {"{\"orvel\": []}", "invalid type: sequence, expected a map at line 1 column 12"},
      {"[]", "invalid type: sequence, expected struct ShellConfig at line 1 column 2"},
  };
  for (const Case& c : cases) {
    auto config = read_shell_config(c.text);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error().message, c.error) << c.text;
  }
}

// Read without one stack frame per bracket, so depth is no danger.
TEST(ShellConfig, DeeplyNestedDocumentIsReadOrRefusedLikeAnyOther) {
  // The unclosed text is a 13-character prefix plus a million brackets, 1,000,013 characters in
  // all, so the refusal points at column 1,000,014, just past the end.
  const std::string deep(1'000'000, '[');
  auto unclosed = read_shell_config("{\"surprise\": " + deep);
  ASSERT_FALSE(unclosed);
  EXPECT_NE(unclosed.error().message.find("at line 1 column 1000014"), std::string::npos)
      << unclosed.error().message;
  // Once every bracket is closed, the reader goes on to the later package key, so skipping a deep
  // unknown value loses nothing after it.
  auto closed = read_shell_config("{\"surprise\": " + deep + std::string(deep.size(), ']') +
                                  ", \"package\": {\"productName\": \"A\"}}");
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ(closed.value().product_name, "A");
}

TEST(ShellConfig, TrailingWhiteSpaceIsFine) {
  EXPECT_TRUE(read_shell_config("{}\n \t\r\n"));
}

}  // namespace
}  // namespace orvel
