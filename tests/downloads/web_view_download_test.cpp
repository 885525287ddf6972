// The program's answer to the web view's own downloads, driven through the
// shell's download handler as the recording fake runs it: the name chosen by
// the same rules as the page commands, the toasts, and a Downloads folder in
// which no file is ever replaced and nothing is left after a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "app/invoke/web_view_download.h"
#include "orvel/testing/recording_shell.h"
#include "orvel/testing/web_download.h"
#include "support/download_environment.h"
#include "support/page_calls.h"

namespace {

using downloads_test::read_file;
using downloads_test::toasts;
using downloads_test::write_file;
using ::testing::ElementsAre;

// The English toast texts, which apply because DownloadEnvironment sets LANG to en_US.UTF-8.
const std::string kStart = "Start downloading~";
const std::string kSuccess = "Download successful, saved to download directory~";
const std::string kFailure = "Download failed, please check your network connection~";

ino_t inode_of(const std::string& path) {
  struct stat info {};
  // Yields 0 when the path cannot be stat'ed.
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class WebViewDownload : public ::testing::Test {
 protected:
  void SetUp() override { window_ = app_->add_window("wexo"); }

  orvel::testing::WebDownloadOutcome run(const std::string& suggested_name,
                                         std::optional<std::string> body) {
    // Nothing listens on port 9 of 127.0.0.1. std::nullopt as the body makes the transfer fail, as
    // ABrokenTransferLeavesNothingAndSaysSo expects.
    return orvel::testing::run_web_download(tovlen::web_view_download_handler(), window_,
                                            "http://127.0.0.1:9/file", suggested_name, std::move(body));
  }

  // Declared first, so HOME and the other variables are set before app_ is created, and the folder
  // is removed only after app_ and window_ are gone.
  downloads_test::DownloadEnvironment environment_;
  std::shared_ptr<orvel::testing::RecordingApp> app_ = orvel::testing::RecordingApp::create();
  std::shared_ptr<orvel::testing::RecordingWindow> window_;
};

TEST_F(WebViewDownload, SavesTheBodyUnderTheSuggestedNameWithBothToasts) {
  // The length 19 keeps the NUL and the bytes after it in the body.
  const auto outcome = run("report.pdf", std::string("the body\0with a NUL", 19));
  ASSERT_TRUE(outcome.accepted);
  ASSERT_TRUE(outcome.saved->ok()) << outcome.saved->error().message;
  EXPECT_EQ(outcome.saved->value(), environment_.download_path("report.pdf"));
  EXPECT_EQ(read_file(environment_.download_path("report.pdf")), std::string("the body\0with a NUL", 19));
  EXPECT_THAT(toasts(*window_), ElementsAre(kStart, kSuccess));
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre("report.pdf"));
}

TEST_F(WebViewDownload, ATakenNameIsNeverReplaced) {
  write_file(environment_.download_path("keep2.txt"), "the user's file");
  write_file(environment_.download_path("keep2-1.txt"), "an earlier download");
  // The inode is compared too, so the check fails if keep2.txt was replaced by another file with
  // the same contents.
  const ino_t kept = inode_of(environment_.download_path("keep2.txt"));
  EXPECT_TRUE(run("keep2.txt", "new bytes").saved->ok());
  EXPECT_EQ(read_file(environment_.download_path("keep2.txt")), "the user's file");
  EXPECT_EQ(inode_of(environment_.download_path("keep2.txt")), kept);
  EXPECT_EQ(read_file(environment_.download_path("keep2-1.txt")), "an earlier download");
  // keep2.txt and keep2-1.txt are both taken, so the download gets the suffix -2.
  EXPECT_EQ(read_file(environment_.download_path("keep2-2.txt")), "new bytes");
}

TEST_F(WebViewDownload, ANameTakenAfterItWasChosenGivesTheNextOne) {
  // What the program chose is taken by the time the body is complete.
  const orvel::DownloadHandler program = tovlen::web_view_download_handler();
  orvel::DownloadHandler racing = program;
  // Between the program's choice and the saving of the body, a file is written at the chosen path.
  racing.decide = [&](const orvel::WebDownload& download) {
    auto decided = program.decide(download);
    if (decided) write_file(decided.value().path, "another program's");
    return decided;
  };
  const auto outcome = orvel::testing::run_web_download(racing, window_, "http://127.0.0.1:9/x", "a.txt", "mine");
  EXPECT_EQ(outcome.saved->value(), environment_.download_path("a-1.txt"));
  EXPECT_EQ(read_file(environment_.download_path("a.txt")), "another program's");
  EXPECT_EQ(read_file(environment_.download_path("a-1.txt")), "mine");
}

TEST_F(WebViewDownload, OnlyTheLastPartOfTheNameIsUsed) {
  // Both "/" and "\\" separate parts here: the names kept are summary.pdf and notes.txt.
  EXPECT_TRUE(run("reports/2024/summary.pdf", "s").saved->ok());
  EXPECT_TRUE(run("..\\notes.txt", "n").saved->ok());
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre("notes.txt", "summary.pdf"));
}

TEST_F(WebViewDownload, ARefusedNameIsNotDownloadedAndSaysSo) {
  for (const std::string name : {".", "..", "dir/..", "a:b.txt"}) {
    SCOPED_TRACE(name);
    // Each name gets a window of its own, so the toasts are checked for that name alone.
    window_ = app_->add_window("wexo-" + std::to_string(name.size()) + name);
    EXPECT_FALSE(run(name, "never written").accepted);
    EXPECT_THAT(toasts(*window_), ElementsAre(kStart, kFailure));
  }
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre());
}

TEST_F(WebViewDownload, ANameTooLongForTheFileSystemIsShortenedKeepingItsExtension) {
  if (!downloads_test::takes_names_of_255_bytes(environment_.downloads())) {
    GTEST_SKIP() << "the name below is cut for a file system of 255-byte names";
  }
  std::string cyrillic;
  // Each "д" takes 2 bytes in UTF-8, so the name is 300 + 4 bytes, over the 255-byte limit.
  for (int i = 0; i < 150; ++i) cyrillic += "д";
  const auto outcome = run(cyrillic + ".pdf", "long");
  ASSERT_TRUE(outcome.accepted);
  ASSERT_TRUE(outcome.saved->ok()) << outcome.saved->error().message;
  // 240 bytes are 120 whole letters, so the cut falls between characters, and the name becomes 244
  // bytes with ".pdf".
  const std::string shortened = cyrillic.substr(0, 240) + ".pdf";
  EXPECT_EQ(outcome.saved->value(), environment_.download_path(shortened));
  EXPECT_EQ(read_file(environment_.download_path(shortened)), "long");
  EXPECT_THAT(toasts(*window_), ElementsAre(kStart, kSuccess));
}

TEST_F(WebViewDownload, WithoutASuggestedNameTheAddressNamesTheFile) {
  struct Case {
    std::string url;
    std::string suggested;
    std::string name;
  };
  // The cases share one folder and run in order, so each fallback after the first plain "download"
  // gets the next suffix, -1 to -4. Each body is the address itself.
  const Case cases[] = {
      {"blob:http://127.0.0.1:9/8a4c2f0e-1b2d-4c3e-9f00-0123456789ab", "", "8a4c2f0e-1b2d-4c3e-9f00-0123456789ab"},
      {"http://127.0.0.1:9/files/r%C3%A9sum%C3%A9.pdf?x=1#top", "", "résumé.pdf"},
      {"http://127.0.0.1:9/files/a%2Fb%FF.txt", "", "a%2Fb%FF.txt"},
      {"http://127.0.0.1:9/files/", "files/", "download"},
      {"http://127.0.0.1:9/", "", "download-1"},
      {"http://127.0.0.1:9/files/..", "", "download-2"},
      {"http://127.0.0.1:9/a:b", "", "download-3"},
      {"data:application/octet-stream;base64,AAAA", "", "download-4"},
  };
  for (const Case& c : cases) {
    const auto outcome =
        orvel::testing::run_web_download(tovlen::web_view_download_handler(), window_, c.url, c.suggested, c.url);
    ASSERT_TRUE(outcome.accepted) << c.url;
    EXPECT_EQ(outcome.saved->value(), environment_.download_path(c.name)) << c.url;
    EXPECT_EQ(read_file(environment_.download_path(c.name)), c.url);
  }
}

TEST_F(WebViewDownload, ABrokenTransferLeavesNothingAndSaysSo) {
  const auto outcome = run("broken.bin", std::nullopt);
  ASSERT_TRUE(outcome.accepted);
  EXPECT_FALSE(outcome.saved->ok());
  EXPECT_THAT(toasts(*window_), ElementsAre(kStart, kFailure));
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre());
}

TEST_F(WebViewDownload, ToastsFollowLang) {
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  EXPECT_TRUE(run("a.txt", "a").saved->ok());
  EXPECT_FALSE(run("b.txt", std::nullopt).saved->ok());
  // Four toasts in the same window: start and success for a.txt, then start and failure for b.txt.
  EXPECT_THAT(toasts(*window_), ElementsAre("开始下载中~", "下载成功，已保存到下载目录~", "开始下载中~",
                                            "下载失败，请检查你的网络连接~"));
}

}  // namespace
