// The context generator as the build runs it.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string generate(const fs::path& document, const fs::path& output,
                     const std::vector<fs::path>& scripts) {
  std::string command = std::string("'") + ORVEL_CONTEXT_GENERATOR + "' '" + document.string() +
                        "' '" + output.string() + "' app.test.bundle";
  for (const auto& script : scripts) command += " '" + script.string() + "'";
  if (std::system(command.c_str()) != 0) return "";
  return read(output);
}

std::string csp_hash(const std::string& content) {
  gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, content.data(),
                                             static_cast<gssize>(content.size()));
  guint8 digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<guint8>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  g_free(hex);
  gchar* base64 = g_base64_encode(digest, sizeof digest);
  std::string hash = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return hash;
}

class ContextGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("orvel-generator-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(ContextGenerator, CompilesInTheDocumentAssetsIconsAndScriptHashes) {
  const fs::path fixture = ORVEL_TEST_FIXTURE;
  const fs::path page_script = folder_ / "a.js";
  const fs::path relay_script = folder_ / "b.js";
  std::ofstream(page_script) << "console.log('a');\n";
  std::ofstream(relay_script) << "console.log('b');\n";
  const std::string code =
      generate(fixture / "shell.json", folder_ / "context.cpp", {page_script, relay_script});
  ASSERT_FALSE(code.empty());
  EXPECT_NE(code.find(R"({"/data.json", "application/json", {kAsset0,)"), std::string::npos);
  EXPECT_NE(code.find(R"({"/index.html", "text/html", {kAsset1,)"), std::string::npos);
  EXPECT_NE(code.find("\"app.test.bundle\""), std::string::npos);
  EXPECT_NE(code.find(R"({"OrvelTest", "0.1.0", "Tovlen developers", "One web site as a desktop application"})"),
            std::string::npos);
  EXPECT_NE(code.find("c.product_name = std::string(\"OrvelTest\", 9);"), std::string::npos);
  EXPECT_NE(code.find("{16, 16, {kIcon16, sizeof kIcon16}}"), std::string::npos);
  const std::string hashes = "{\"" + csp_hash("console.log('a');\n") + "\", \"" +
                             csp_hash("console.log('b');\n") + "\", }";
  EXPECT_NE(code.find(hashes), std::string::npos) << hashes;
  const auto icon = code.find("kIcon16[] = {");
  ASSERT_NE(icon, std::string::npos);
  const auto icon_end = code.find('}', icon);
  EXPECT_EQ(std::count(code.begin() + icon, code.begin() + icon_end, ','), 1024) << "16 x 16 RGBA";
}

TEST_F(ContextGenerator, ADocumentThatDoesNotParseStillGivesAContext) {
  const fs::path document = folder_ / "broken.json";
  std::ofstream(document) << "{\"package\": {\"productName\": \"X\"} trailing";
  const std::string code = generate(document, folder_ / "context.cpp", {});
  ASSERT_FALSE(code.empty());
  EXPECT_NE(code.find("c.product_name = std::nullopt;"), std::string::npos);
  EXPECT_NE(code.find("trailing"), std::string::npos) << "the text is compiled in as it is";
  EXPECT_NE(code.find("std::span<const orvel::Asset>(kAssets, 0)"), std::string::npos);
}

}  // namespace
