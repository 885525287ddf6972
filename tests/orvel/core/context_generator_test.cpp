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

// Reads the whole file byte for byte; a file that cannot be opened reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the generator through the shell with the document, the output path, the bundle identifier
// app.test.bundle and each script, every argument in single quotes. It returns an empty string
// when the run fails, so callers test for emptiness.
std::string generate(const fs::path& document, const fs::path& output,
                     const std::vector<fs::path>& scripts) {
  std::string command = std::string("'") + ORVEL_CONTEXT_GENERATOR + "' '" + document.string() +
                        "' '" + output.string() + "' app.test.bundle";
  for (const auto& script : scripts) command += " '" + script.string() + "'";
  // Any nonzero status from std::system counts as a failed run, and the output file is then not
  // read.
  if (std::system(command.c_str()) != 0) return "";
  return read(output);
}

struct GeneratorRun {
  int status;
  std::string error_output;
};

// The generator's exit status and what it wrote to its error stream.
GeneratorRun run_generator(const fs::path& document, const fs::path& output) {
  // The error stream goes to a file beside the output, so the test can search the generator's
  // messages.
  const fs::path errors = output.string() + ".stderr";
  const std::string command = std::string("'") + ORVEL_CONTEXT_GENERATOR + "' '" +
                              document.string() + "' '" + output.string() + "' app.test.bundle 2>'" +
                              errors.string() + "'";
  // status is std::system's raw return value; tests compare it only against 0.
  return GeneratorRun{std::system(command.c_str()), read(errors)};
}

// Builds a Content-Security-Policy hash source, 'sha256-' plus the base64 digest. glib hands back
// the digest as 64 hex digits, so each pair is turned back into one of the 32 bytes before
// encoding.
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
    // The process id and the test name keep concurrent runs and separate tests out of each other's
    // folders.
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
  // The generated asset table pairs each path with its MIME type and the array holding its bytes.
  EXPECT_NE(code.find(R"({"/data.json", "application/json", {kAsset0,)"), std::string::npos);
  EXPECT_NE(code.find(R"({"/index.html", "text/html", {kAsset1,)"), std::string::npos);
  EXPECT_NE(code.find("\"app.test.bundle\""), std::string::npos);
  EXPECT_NE(code.find(R"({"OrvelTest", "0.1.0", "Tovlen developers", "One web site as a desktop application"})"),
            std::string::npos);
  // The product name is written with its byte length, 9 for OrvelTest.
  EXPECT_NE(code.find("c.product_name = std::string(\"OrvelTest\", 9);"), std::string::npos);
  // Each icon entry gives width, height and the array of its pixels.
  EXPECT_NE(code.find("{16, 16, {kIcon16, sizeof kIcon16}}"), std::string::npos);
  // Hashes appear in the order the scripts were passed, each one followed by a comma and a space,
  // the last one too.
  const std::string hashes = "{\"" + csp_hash("console.log('a');\n") + "\", \"" +
                             csp_hash("console.log('b');\n") + "\", }";
  EXPECT_NE(code.find(hashes), std::string::npos) << hashes;
  const auto icon = code.find("kIcon16[] = {");
  ASSERT_NE(icon, std::string::npos);
  const auto icon_end = code.find('}', icon);
  // 16 x 16 pixels x 4 bytes gives 1024 values; 1024 commas before the closing brace means every
  // value is followed by a comma.
  EXPECT_EQ(std::count(code.begin() + icon, code.begin() + icon_end, ','), 1024) << "16 x 16 RGBA";
}

TEST_F(ContextGenerator, ADocumentThatDoesNotParseStillGivesAContext) {
  const fs::path document = folder_ / "broken.json";
  // Valid JSON followed by trailing text, so the whole document fails to parse.
  std::ofstream(document) << "{\"package\": {\"productName\": \"X\"} trailing";
  const std::string code = generate(document, folder_ / "context.cpp", {});
  ASSERT_FALSE(code.empty());
  // With the document unread, the product name is absent rather than taken from the partly valid
  // text.
  EXPECT_NE(code.find("c.product_name = std::nullopt;"), std::string::npos);
  EXPECT_NE(code.find("trailing"), std::string::npos) << "the text is compiled in as it is";
  // No assets are read from an unparsed document: the table has length 0.
  EXPECT_NE(code.find("std::span<const orvel::Asset>(kAssets, 0)"), std::string::npos);
}

// The product name is the last component of the data directory: a name that
// would reach another folder, or name the data home itself, fails the build.
TEST_F(ContextGenerator, AProductNameThatIsNoSinglePathComponentFailsTheBuild) {
  struct Case {
    const char* json_name;  // as it stands in the document
    const char* shown;      // as the message quotes it
  };
  // Empty, a lone dot, two dots, a path climbing out, an absolute path and a name with a slash:
  // none of these is a single folder name.
  const Case bad[] = {{R"("")", R"("")"},         {R"(".")", R"(".")"},
                      {R"("..")", R"("..")"},     {R"("../x")", R"("../x")"},
                      {R"("/opt/x")", R"("/opt/x")"}, {R"("a/b")", R"("a/b")"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.json_name);
    const fs::path document = folder_ / "shell.json";
    const fs::path output = folder_ / "context.cpp";
    // Removed first, so the exists check below sees only what this run wrote.
    fs::remove(output);
    std::ofstream(document) << R"({"package": {"productName": )" << c.json_name << "}}";
    const GeneratorRun run = run_generator(document, output);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.error_output.find(std::string("product name ") + c.shown), std::string::npos)
        << run.error_output;
    EXPECT_NE(run.error_output.find("one path component"), std::string::npos) << run.error_output;
    // A failed check must leave no half-made context behind.
    EXPECT_FALSE(fs::exists(output)) << "no context for the build to compile";
  }
  // Dots are accepted as long as the name is not exactly . or .., and spaces are accepted too.
  for (const char* good : {R"("Tovlen")", R"("My App 2")", R"("..x")", R"("x.")"}) {
    SCOPED_TRACE(good);
    const fs::path document = folder_ / "shell.json";
    std::ofstream(document) << R"({"package": {"productName": )" << good << "}}";
    EXPECT_EQ(run_generator(document, folder_ / "context.cpp").status, 0);
  }
}

TEST_F(ContextGenerator, AnAbsoluteIconPathIsReadAsItStands) {
  const fs::path document = folder_ / "sub" / "shell.json";
  fs::create_directories(document.parent_path());
  // An absolute path to the project's icon, while the document sits one folder deeper in sub, so
  // the path must be used as it stands rather than joined to the document's folder.
  const fs::path icon = fs::path(ORVEL_PROJECT_SHELL_DOCUMENT).parent_path().parent_path() /
                        "icons" / "icon.ico";
  std::ofstream(document) << R"({"package": {"productName": "X"}, "orvel": {"systemTray": {"iconPath": ")"
                          << icon.string() << R"("}}})";
  const std::string code = generate(document, folder_ / "context.cpp", {});
  ASSERT_FALSE(code.empty());
  // The 256-pixel image is what shows that the icon file was found and read.
  EXPECT_NE(code.find("kIcon256[] = {"), std::string::npos) << "the icon file's images";
}

}  // namespace
