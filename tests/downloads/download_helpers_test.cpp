// The download helpers: toast texts by LANG, the toast script, the choice of
// a free file name, the check of the page's file name and its shortening.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/invoke/file_name_check.h"
#include "app/invoke/file_name_length.h"
#include "orvel/testing/recording_shell.h"
#include "support/download_environment.h"
#include "util/download_message.h"
#include "util/free_download_path.h"
#include "util/page_toast.h"

namespace {

using downloads_test::DownloadEnvironment;
using downloads_test::write_file;
using tovlen::download_message;
using tovlen::DownloadMessageKind;

// Listed in the order Start, Success, Failure, which is the order `all_messages` asks for them, so
// whole vectors can be compared at once.
const std::string kEnglish[] = {"Start downloading~", "Download successful, saved to download directory~",
                                "Download failed, please check your network connection~"};
const std::string kChinese[] = {"开始下载中~", "下载成功，已保存到下载目录~", "下载失败，请检查你的网络连接~"};

// Reads `LANG` again on each call, so it returns the texts for whatever `LANG` holds at that
// moment.
std::vector<std::string> all_messages() {
  return {download_message(DownloadMessageKind::Start), download_message(DownloadMessageKind::Success),
          download_message(DownloadMessageKind::Failure)};
}

// `setenv` changes the whole process's environment, which stays changed for later tests, so each
// test that depends on `LANG` sets it itself first.
TEST(DownloadMessage, TextsAreTheTableByteForByte) {
  ::setenv("LANG", "C", 1);
  EXPECT_EQ(all_messages(), std::vector<std::string>(std::begin(kEnglish), std::end(kEnglish)));
  ::setenv("LANG", "zh", 1);
  // Kept in a variable so that the byte sizes below are checked on the same strings that were
  // compared.
  const auto chinese = all_messages();
  EXPECT_EQ(chinese, std::vector<std::string>(std::begin(kChinese), std::end(kChinese)));
  // 16, 40 and 43 bytes: the full-width comma U+FF0C, not ",".
  EXPECT_EQ(chinese[0].size(), 16u);
  EXPECT_EQ(chinese[1].size(), 40u);
  EXPECT_EQ(chinese[2].size(), 43u);
  EXPECT_NE(chinese[1].find("\xEF\xBC\x8C"), std::string::npos);
}

// Only a value that begins with the exact lower-case bytes "zh" picks the Chinese texts. Case, a
// shorter prefix, an empty value and an unset variable all fall back to English.
TEST(DownloadMessage, LangBeginningWithLowerCaseZhSelectsChinese) {
  struct Case {
    const char* lang;  // nullptr: unset
    bool chinese;
  };
  const Case cases[] = {{"zh_CN.UTF-8", true}, {"zh_TW", true},        {"zh", true},
                        {"ZH_CN", false},      {"Zh_CN", false},       {"z", false},
                        {"", false},           {"en_US.UTF-8", false}, {nullptr, false},
                        {"zh\xff", false}};  // not valid text: as if unset
  // The cases run one after another in the same process, and each one overwrites or removes the
  // value the case before it left.
  for (const Case& c : cases) {
    if (c.lang) {
      ::setenv("LANG", c.lang, 1);
    } else {
      ::unsetenv("LANG");
    }
    // The streamed `LANG` value names the failing case. Every case compares the Success text only.
    EXPECT_EQ(download_message(DownloadMessageKind::Success), c.chinese ? kChinese[1] : kEnglish[1])
        << (c.lang ? c.lang : "(unset)");
  }
}

TEST(PageToast, QueuesTheWexoToastCallUnescaped) {
  auto app = orvel::testing::RecordingApp::create();
  auto window = app->add_window("wexo");
  tovlen::show_page_toast(window, "Start downloading~");
  tovlen::show_page_toast(window, kChinese[1]);
  // The text is placed between the double quotes as it is given, with its multi-byte characters
  // unchanged and nothing escaped, and the calls are recorded in the order they were made.
  EXPECT_EQ(window->scripts(), (std::vector<std::string>{"wexoToast(\"Start downloading~\");",
                                                         "wexoToast(\"" + kChinese[1] + "\");"}));
}

TEST(PageToast, ALoopThatHasEndedLosesTheToastQuietly) {
  auto app = orvel::testing::RecordingApp::create();
  auto window = app->add_window("wexo");
  // Makes the window's `evaluate_script` fail from now on. `show_page_toast` must return normally
  // all the same and record no script.
  window->fail("evaluate_script", "the main loop has ended");
  tovlen::show_page_toast(window, "Start downloading~");
  EXPECT_TRUE(window->scripts().empty());
}

// Each test gets its own `DownloadEnvironment`, and every name is turned into a full path in its
// download folder before it is used.
class FreeDownloadPath : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return environment_.download_path(name); }
  // The file's content does not matter; its existence is what makes the name taken.
  void take(const std::string& name) const { write_file(path(name), "taken"); }
  std::string free_for(const std::string& name) const { return tovlen::free_download_path(path(name)); }

  DownloadEnvironment environment_;
};

TEST_F(FreeDownloadPath, ATakenNameGivesWayToTheNextOne) {
  struct Case {
    const char* taken;
    const char* next;
  };
  // A number after the last "-" of the stem (leading zeros and "+" allowed) goes up by one. Any
  // other stem gets "-1". The stem ends at the last dot, unless that dot is the name's first
  // character. "a-4294967295" wraps round to 0, and "a-4294967296" is not read as a number at all.
  const Case cases[] = {
      {"a.txt", "a-1.txt"},
      {"a-1.txt", "a-2.txt"},
      {"a-7.txt", "a-8.txt"},
      {"a-007.txt", "a-8.txt"},
      {"a-+5.txt", "a-6.txt"},
      {"a--3.txt", "a--4.txt"},
      {"a-.txt", "a--1.txt"},
      {"my-file.txt", "my-file-1.txt"},
      {"report-2024.pdf", "report-2025.pdf"},
      {"x.tar.gz", "x.tar-1.gz"},
      {"doc-2.tar.gz", "doc-2.tar-1.gz"},
      {"a-4294967295.txt", "a-0.txt"},
      {"a-4294967296.txt", "a-4294967296-1.txt"},
      {"b- 3.txt", "b- 3-1.txt"},
      {"c--.txt", "c---1.txt"},
      {"name.", "name-1."},
      // Without an extension the number goes at the end of the name.
      {"README", "README-1"},
      {"README-9", "README-10"},
      {".profile", ".profile-1"},
      {".config.json", ".config-1.json"},
  };
  // Files taken in earlier rounds stay in place. The next name of a round was never taken, though:
  // for instance "a-8.txt" is free for both "a-7.txt" and "a-007.txt".
  for (const Case& c : cases) {
    take(c.taken);
    EXPECT_EQ(free_for(c.taken), path(c.next)) << c.taken;
  }
}

TEST_F(FreeDownloadPath, AFreePathComesBackUnchanged) {
  EXPECT_EQ(free_for("new.pdf"), path("new.pdf"));
  // Only the exact name asked for is checked first, so an existing "report-5.pdf" does not move
  // "report.pdf".
  take("report-5.pdf");  // higher numbers do not matter while the name is free
  EXPECT_EQ(free_for("report.pdf"), path("report.pdf"));
}

TEST_F(FreeDownloadPath, WalksAChainOfTakenNamesAndCountsFoldersAsTaken) {
  take("a.txt");
  take("a-1.txt");
  // A directory occupies the name just as a file does, so the search goes on past "a-2.txt" to
  // "a-3.txt".
  std::filesystem::create_directory(path("a-2.txt"));
  EXPECT_EQ(free_for("a.txt"), path("a-3.txt"));

  take("report.pdf");
  // The count starts from the given name and stops at the first free one: "report-1.pdf" is free,
  // so "report-9.pdf" is never reached.
  take("report-9.pdf");
  EXPECT_EQ(free_for("report.pdf"), path("report-1.pdf"));

  // A symlink whose target does not exist still counts as taken; the link itself is looked at, not
  // what it points to.
  std::filesystem::create_symlink(path("nowhere"), path("dangling"));
  EXPECT_EQ(free_for("dangling"), path("dangling-1"));
}

TEST(FileNameCheck, KeepsOnlyTheLastComponent) {
  struct Case {
    const char* filename;
    const char* name;
  };
  // Both "/" and "\\" separate components, so any directories, ".." steps and a leading root are
  // dropped. Names made only of dots beyond "..", and non-ASCII bytes, pass through unchanged.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"reports/2024/summary.pdf", "summary.pdf"},
      {"..\\summary.pdf", "summary.pdf"},
      {"../../etc/passwd", "passwd"},
      {"/etc/passwd", "passwd"},
      {"a\\b/c\\d.txt", "d.txt"},
      {".hidden", ".hidden"},
      {"...", "..."},
      {"名前 with spaces.txt", "名前 with spaces.txt"},
  };
  for (const Case& c : cases) {
    auto name = tovlen::checked_file_name(c.filename);
    // `ASSERT_TRUE` ends the test at the first refusal, so `value()` is never reached on an error
    // result.
    ASSERT_TRUE(name) << c.filename << ": " << name.error().message;
    EXPECT_EQ(name.value(), c.name) << c.filename;
  }
}

TEST(FileNameCheck, RefusesNamesThatNameNoFileOrHoldAColon) {
  // The last entry is built with an explicit length of 7 so that it keeps its embedded NUL byte,
  // which a plain literal would end at.
  const std::string refused[] = {"",           ".",      "..",      "a/",
                                 "a\\",        "docs/.", "docs\\..", "C:evil.txt",
                                 "dir/file:stream", "a.txt:b", std::string("a\0b.txt", 7)};
  for (const std::string& filename : refused) {
    auto name = tovlen::checked_file_name(filename);
    ASSERT_FALSE(name) << filename;
    // `rfind` with position 0 can only match at the start, so this checks that the message begins
    // with that prefix.
    EXPECT_EQ(name.error().message.rfind("Invalid file name `", 0), 0u) << name.error().message;
  }
  // A colon before the last separator is not part of the name.
  EXPECT_TRUE(tovlen::checked_file_name("C:\\Users\\me\\file.txt"));
}

// Builds `text` repeated `times` times; used to make long names from multi-byte letters.
std::string repeated(std::string_view text, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += text;
  return all;
}

TEST(FileNameLength, ALongNameIsCutAtACharacterKeepingItsExtension) {
  struct Case {
    std::string name;
    std::size_t limit;
    std::string fitted;
  };
  // The extension is kept and the stem is cut so that the whole name fits in `limit` bytes.
  // "report.pdf" with 9 gives a 5-byte stem plus 4, and "文" (3 bytes) with 244 gives 240 / 3 = 80
  // letters. "a" followed by 150 "д" (2 bytes each) gets 239 bytes for its stem, which goes back
  // to 1 + 119 × 2 = 238, for 243 bytes in all.
  const Case cases[] = {
      {"report.pdf", 10, "report.pdf"},
      {"report.pdf", 9, "repor.pdf"},
      // 2-byte letters: the cut goes back to the start of the one it meets.
      {"a" + repeated("д", 150) + ".pdf", 244, "a" + repeated("д", 119) + ".pdf"},
      {repeated("文", 86) + ".pdf", 244, repeated("文", 80) + ".pdf"},
      {repeated("д", 150), 244, repeated("д", 122)},
      {".profile" + repeated("x", 300), 20, ".profile" + repeated("x", 12)},
      // Not an extension to keep: it would leave the stem too little.
      {"a." + repeated("x", 300), 20, "a." + repeated("x", 18)},
      {"x.tar.gz", 7, "x.ta.gz"},
      // Bytes that are no UTF-8 are cut where the limit falls.
      {repeated("\x80", 30) + ".bin", 20, repeated("\x80", 16) + ".bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tovlen::fitted_file_name(c.name, c.limit), c.fitted) << c.name << " to " << c.limit;
  }
}

TEST(FileNameLength, TheFolderTellsHowLongANameMayBe) {
  DownloadEnvironment environment;
  // Whatever the file system under the test's folder takes: a name of the
  // length told can be made there, and one byte more cannot.
  const std::size_t longest = tovlen::longest_file_name(environment.downloads());
  // A name exactly `longest` bytes long, made in the test's own download folder.
  const std::string fits = environment.download_path(std::string(longest, 'n'));
  write_file(fits, "fits");
  EXPECT_TRUE(std::filesystem::is_regular_file(fits)) << longest << " bytes";
  std::error_code too_long;
  // The `error_code` overload reports the failure instead of throwing, so the exact reason can be
  // checked on the next line.
  EXPECT_FALSE(std::filesystem::is_regular_file(fits + "n", too_long));
  EXPECT_EQ(too_long, std::errc::filename_too_long) << longest + 1 << " bytes";
  // A folder that is not there cannot say: the usual limit.
  EXPECT_EQ(tovlen::longest_file_name(environment.download_path("missing")), 255u);
}

}  // namespace
