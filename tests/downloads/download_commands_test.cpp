// The two download commands end to end: page calls through the dispatcher,
// tasks on a real runtime, transfers from an HTTP server on 127.0.0.1, files
// in a Downloads folder named by the user-dirs file, and the toasts and
// answers that reach the page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/invoke/dispatch.h"
#include "orvel/invoke.h"
#include "support/download_environment.h"
#include "support/page_calls.h"
#include "support/test_http_server.h"

namespace {

using downloads_test::DownloadEnvironment;
using downloads_test::PageAnswer;
using downloads_test::pattern_body;
using downloads_test::read_file;
using downloads_test::RuntimeApp;
using downloads_test::TestHttpServer;
using downloads_test::toasts;
using downloads_test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Toasts are matched against these exact English texts; ToastsFollowLang checks the translated
// ones.
const std::string kStart = "Start downloading~";
const std::string kSuccess = "Download successful, saved to download directory~";
const std::string kFailure = "Download failed, please check your network connection~";

// The cast to unsigned char keeps high bytes positive, so "\xff" becomes [255] rather than [-1],
// which the u8 reader would refuse.
std::string byte_list(const std::string& bytes) {
  std::string list = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return list + "]";
}

class DownloadCommands : public ::testing::Test {
 protected:
  // Every test starts with the main window "wexo" in place.
  void SetUp() override { window_ = app_->add_window("wexo"); }
  // Every call has been answered by now; the workers end before the app.
  void TearDown() override { app_->stop_runtime(); }

  // Sends the calls at once, as a page can, and waits for all answers.
  std::vector<PageAnswer> call_all(const std::string& command, const std::vector<std::string>& params) {
    // All calls are dispatched before any answer is awaited, so their tasks can overlap.
    std::vector<std::string> ids;
    for (const std::string& json : params) {
      // Every call carries an extra `app` key that the reader must ignore.
      auto call = downloads_test::make_call(command, R"({"app":"ignored","params":)" + json + "}", window_);
      ids.push_back(call.reply.call_id);
      tovlen::dispatch_page_command(std::move(call));
    }
    std::vector<PageAnswer> answers;
    for (const std::string& id : ids) answers.push_back(downloads_test::wait_for_answer(*window_, id));
    return answers;
  }
  PageAnswer call(const std::string& command, const std::string& params) {
    return call_all(command, {params}).front();
  }
  // json_string_literal escapes the texts, so names with quotes or backslashes reach the reader
  // unchanged.
  static std::string file_params(const std::string& url, const std::string& filename) {
    return "{\"url\":" + orvel::json_string_literal(url) +
           ",\"filename\":" + orvel::json_string_literal(filename) + "}";
  }
  PageAnswer download(const std::string& url, const std::string& filename) {
    return call("download_file", file_params(url, filename));
  }
  PageAnswer save_bytes(const std::string& filename, const std::string& bytes) {
    return call("download_file_by_binary",
                "{\"filename\":" + orvel::json_string_literal(filename) + ",\"binary\":" + byte_list(bytes) + "}");
  }

  // A success: null, the two toasts, and the answer queued after them.
  void expect_saved(const PageAnswer& answer) {
    // The toast check covers the whole list, so this helper only holds for the first call of a
    // test.
    EXPECT_TRUE(answer.success) << answer.text();
    EXPECT_EQ(answer.json, "null");
    EXPECT_THAT(toasts(*window_), ElementsAre(kStart, kSuccess));
    // The last script is the answer, so the answer was queued after the toasts.
    EXPECT_THAT(window_->scripts().back(), StartsWith("(function(){var ipc"));
  }
  // A failure: the Start and Failure toasts, and nothing in the Downloads
  // folder (neither the file nor a temporary one).
  void expect_failed_without_file(const PageAnswer& answer) {
    EXPECT_FALSE(answer.success);
    EXPECT_THAT(toasts(*window_), ElementsAre(kStart, kFailure));
    EXPECT_THAT(window_->scripts().back(), StartsWith("(function(){var ipc"));
    // The folder must be empty, so neither the target file nor any temporary file may stay behind.
    EXPECT_THAT(environment_.downloaded_names(), ElementsAre());
  }
  // Reads back a saved file by its name in the Downloads folder.
  std::string saved(const std::string& name) const { return read_file(environment_.download_path(name)); }

  // environment_ is declared first, so the Downloads folder and the user-dirs file exist before
  // the server and the app are built.
  DownloadEnvironment environment_;
  TestHttpServer server_;
  std::shared_ptr<RuntimeApp> app_ = RuntimeApp::create();
  std::shared_ptr<orvel::testing::RecordingWindow> window_;
};

TEST_F(DownloadCommands, SavesExactlyTheBodyAndResolvesWithNull) {
  const PageAnswer answer = download(server_.url("/bytes/70000/1"), "report.pdf");
  expect_saved(answer);
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre("report.pdf"));
  EXPECT_EQ(saved("report.pdf"), pattern_body(70000, 1));
  const std::string head = server_.request_head("/bytes/70000/1");
  EXPECT_THAT(head, StartsWith("GET /bytes/70000/1 HTTP/1.1\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nAccept: */*"));
  EXPECT_THAT(head, ::testing::Not(HasSubstr("Cookie")));
}

// Ten redirects are still followed; FailedTransfers shows that eleven fail.
TEST_F(DownloadCommands, SavesAnEmptyBodyAndTheBodyAfterRedirects) {
  expect_saved(download(server_.url("/empty"), "empty.txt"));
  EXPECT_EQ(saved("empty.txt"), "");

  const PageAnswer redirected = download(server_.url("/redirect/10"), "arrived.txt");
  EXPECT_TRUE(redirected.success) << redirected.text();
  EXPECT_EQ(saved("arrived.txt"), "arrived");
  EXPECT_THAT(toasts(*window_), ElementsAre(kStart, kSuccess, kStart, kSuccess));
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre("arrived.txt", "empty.txt"));
}

// A 3xx that is not followed, any 4xx or 5xx, and 204, 205 and 206 are all failures that leave no
// file.
TEST_F(DownloadCommands, AFinalStatusWithoutTheWholeFileIsAFailureWithoutFile) {
  struct Case {
    std::string path;
    std::string text;
  };
  // The refusing server holds the rest of its error page until the client
  // hangs up: only a transfer that stops at the status ends in time.
  const Case cases[] = {
      {"/missing", "Network Error: HTTP error 404"},
      {"/refused/403", "Network Error: HTTP error 403"},
      {"/refused/500", "Network Error: HTTP error 500"},
      {"/refused/300", "Network Error: HTTP error 300"},
      {"/to-refused", "Network Error: HTTP error 403"},
      // Success that is no copy of the file: nothing, or a part of it that
      // was never asked for.
      {"/status/204", "Network Error: HTTP error 204"},
      {"/status/205", "Network Error: HTTP error 205"},
      {"/status/206", "Network Error: HTTP error 206"},
  };
  // Each case adds a Start and a Failure toast, in call order.
  std::vector<std::string> expected_toasts;
  for (const Case& c : cases) {
    const PageAnswer answer = download(server_.url(c.path), "report.pdf");
    EXPECT_FALSE(answer.success) << c.path;
    EXPECT_EQ(answer.text(), c.text) << c.path;
    expected_toasts.insert(expected_toasts.end(), {kStart, kFailure});
  }
  EXPECT_EQ(toasts(*window_), expected_toasts);
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre());
  EXPECT_THAT(server_.request_head("/refused/403"), ::testing::Not(HasSubstr("Cookie")));
  // The 206 was not asked for: the request carried no Range header.
  EXPECT_THAT(server_.request_head("/status/206"), ::testing::Not(HasSubstr("Range")));

  // The same answer with a 200 is the file.
  const PageAnswer whole = download(server_.url("/status/200"), "whole.txt");
  EXPECT_TRUE(whole.success) << whole.text();
  EXPECT_EQ(toasts(*window_).back(), kSuccess);
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre("whole.txt"));
  EXPECT_EQ(saved("whole.txt"), "parts");
}

TEST_F(DownloadCommands, ALargeBodyIsSavedWhole) {
  // 48 << 20 is 50331648 bytes, 48 MiB.
  const std::size_t size = 48u << 20;
  expect_saved(download(server_.url("/bytes/" + std::to_string(size) + "/9"), "large.bin"));
  // The comparison is done inside EXPECT_TRUE so that a failure does not print two 48 MiB strings.
  EXPECT_TRUE(saved("large.bin") == pattern_body(size, 9));
}

// Two requests on one connection to 127.0.0.1:port; the whole answer.
std::string two_requests_on_one_connection(int port, const std::string& first, const std::string& second) {
  // Checks the server rather than the program: both requests go down one socket.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // If connect fails, the answer stays empty and the HasSubstr checks below fail.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Both requests are written in one go, each with its own Host header.
    const std::string requests = "GET " + first + " HTTP/1.1\r\nHost: x\r\n\r\nGET " + second +
                                 " HTTP/1.1\r\nHost: x\r\n\r\n";
    (void)!::write(fd, requests.data(), requests.size());
    ::shutdown(fd, SHUT_WR);  // no third request: the server may close
    // Reads until the server closes or a read fails.
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

TEST_F(DownloadCommands, EveryCallOpensAConnectionOfItsOwn) {
  // The server keeps these connections open for another request, as most
  // servers do: it takes a second request on the same connection.
  const std::string both = two_requests_on_one_connection(server_.port(), "/kept/a", "/kept/b");
  EXPECT_THAT(both, HasSubstr("kept a"));
  EXPECT_THAT(both, HasSubstr("kept b"));
  // Both answers came over one accepted connection, so the server does keep connections open.
  ASSERT_EQ(server_.connections_accepted(), 1u);

  // One call after the other, so an open connection could be taken again.
  constexpr std::size_t kCalls = 20;
  for (std::size_t i = 0; i < kCalls; ++i) {
    const PageAnswer answer = download(server_.url("/kept/" + std::to_string(i)), "kept.txt");
    ASSERT_TRUE(answer.success) << answer.text();
  }
  // 20 calls add 20 connections: no call reused an earlier call's connection.
  EXPECT_EQ(server_.connections_accepted(), 1u + kCalls);
  // With "kept.txt" taken twenty times, the files are kept.txt, then kept-1 up to kept-19. The
  // 20th call (i = 19) wrote kept-19.txt with "kept 19".
  EXPECT_EQ(saved("kept-19.txt"), "kept 19");
}

TEST_F(DownloadCommands, FailedTransfersLeaveNoFileAndSayNetworkError) {
  struct Case {
    std::string url;
    std::string text_part;
  };
  // Connection and transfer failures, too many redirects and refused schemes all share the
  // "Network Error: " prefix. Refused schemes include a redirect from http to file.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(downloads_test::closed_port()) + "/x", "Couldn't connect"},
      {server_.url("/broken"), "transfer closed with 60000 bytes remaining to read"},
      {server_.url("/redirect/11"), "Maximum (10) redirects followed"},
      // A page must not make the program read local files or speak other
      // protocols, neither directly nor through a redirect.
      {"file:///etc/hostname", "Protocol \"file\" not supported"},
      {"ftp://127.0.0.1:1/x", "Protocol \"ftp\" not supported"},
      {server_.url("/to-file"), "Protocol \"file\" not supported"},
  };
  for (const Case& c : cases) {
    const PageAnswer answer = download(c.url, "lost.bin");
    EXPECT_THAT(answer.text(), StartsWith("Network Error: ")) << c.url;
    EXPECT_THAT(answer.text(), HasSubstr(c.text_part)) << c.url;
    EXPECT_FALSE(answer.success);
  }
  // Every case toasted Start then Failure in the main window.
  std::vector<std::string> expected;
  // Two toasts per case, in the order the cases ran.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    expected.push_back(kStart);
    expected.push_back(kFailure);
  }
  EXPECT_EQ(toasts(*window_), expected);
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre());
}

TEST_F(DownloadCommands, AnAddressThatDoesNotParseGivesTheParserText) {
  struct Case {
    std::string url;
    std::string text;
  };
  // Parse errors come back without the "Network Error: " prefix, yet still toast Start and
  // Failure.
  const Case cases[] = {
      {"not an address", "Bad scheme"},
      {"", "Bad scheme"},
      {"http://", "No host part in the URL"},
      {"http://127.0.0.1:99999/", "Port number was not a decimal number between 0 and 65535"},
      {"http://[::1/x", "Bad IPv6 address"},
  };
  std::vector<std::string> expected_toasts;
  for (const Case& c : cases) {
    const PageAnswer answer = download(c.url, "x.bin");
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.text(), c.text) << c.url;
    expected_toasts.insert(expected_toasts.end(), {kStart, kFailure});
  }
  EXPECT_EQ(toasts(*window_), expected_toasts);
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre());
}

// A file already on disk is kept. New saves take the next free numbered name, -1 and then -2.
TEST_F(DownloadCommands, ATakenNameIsNeverReplaced) {
  write_file(environment_.download_path("report.pdf"), "mine");
  expect_saved(download(server_.url("/bytes/100/2"), "report.pdf"));
  const PageAnswer again = download(server_.url("/bytes/100/3"), "report.pdf");
  EXPECT_TRUE(again.success);
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre("report-1.pdf", "report-2.pdf", "report.pdf"));
  EXPECT_EQ(saved("report.pdf"), "mine");
  EXPECT_EQ(saved("report-1.pdf"), pattern_body(100, 2));
  EXPECT_EQ(saved("report-2.pdf"), pattern_body(100, 3));
}

TEST_F(DownloadCommands, OnlyTheLastComponentOfTheNameCounts) {
  for (const std::string filename : {"reports/2024/summary.pdf", "..\\summary.pdf", "/tmp/../summary.pdf"}) {
    const PageAnswer answer = download(server_.url("/bytes/10/4"), filename);
    EXPECT_TRUE(answer.success) << filename << ": " << answer.text();
  }
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre("summary-1.pdf", "summary-2.pdf", "summary.pdf"));
  EXPECT_FALSE(std::filesystem::exists(environment_.root() + "/home/reports"));
}

// Each refused name still toasts Start and Failure (4 × 2 = 8), but the server never saw a
// request.
TEST_F(DownloadCommands, ARefusedNameFailsBeforeAnythingIsFetched) {
  for (const std::string filename : {"", ".", "docs/..", "C:report.pdf"}) {
    const PageAnswer answer = download(server_.url("/bytes/10/5"), filename);
    EXPECT_FALSE(answer.success);
    EXPECT_THAT(answer.text(), StartsWith("Invalid file name `" + filename + "`")) << filename;
  }
  EXPECT_EQ(toasts(*window_).size(), 8u);
  EXPECT_EQ(server_.request_head("/bytes/10/5"), "");
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre());
}

// Both commands fail with the system's text for ENOENT, and the folder is not recreated.
TEST_F(DownloadCommands, AFileThatCannotBeCreatedGivesTheSystemText) {
  // The Downloads folder is never created by the program.
  std::filesystem::remove(environment_.downloads());
  EXPECT_EQ(download(server_.url("/bytes/1000/6"), "a.txt").text(), "No such file or directory (os error 2)");
  EXPECT_EQ(save_bytes("a.txt", "abc").text(), "No such file or directory (os error 2)");
  EXPECT_THAT(toasts(*window_), ElementsAre(kStart, kFailure, kStart, kFailure));
  EXPECT_FALSE(std::filesystem::exists(environment_.downloads()));
}

// The test runs only where the file system takes names of 255 bytes.
TEST_F(DownloadCommands, ANameTooLongForTheFileSystemIsShortenedKeepingItsExtension) {
  if (!downloads_test::takes_names_of_255_bytes(environment_.downloads())) {
    GTEST_SKIP() << "the names below are cut for a file system of 255-byte names";
  }
  // 304 bytes; 244 are left with room for a free name's "-" and number.
  std::string cyrillic = "a";
  for (int i = 0; i < 150; ++i) cyrillic += "д";
  // "a" plus 119 two-byte letters is 239 bytes, 243 with ".pdf". One more letter would make 245,
  // beyond 244, so the expected cut falls between whole letters.
  std::string shortened = "a";
  for (int i = 0; i < 119; ++i) shortened += "д";
  expect_saved(download(server_.url("/bytes/1000/6"), cyrillic + ".pdf"));
  EXPECT_TRUE(save_bytes(cyrillic + ".pdf", "abc").success);
  // The folder part is dropped, so the third save gets the same shortened name, with -2.
  EXPECT_TRUE(download(server_.url("/bytes/10/7"), "folder/" + cyrillic + ".pdf").success);
  EXPECT_THAT(environment_.downloaded_names(),
              ElementsAre(shortened + "-1.pdf", shortened + "-2.pdf", shortened + ".pdf"));
  EXPECT_EQ(saved(shortened + ".pdf"), pattern_body(1000, 6));
  EXPECT_EQ(saved(shortened + "-1.pdf"), "abc");
  EXPECT_EQ(saved(shortened + "-2.pdf"), pattern_body(10, 7));
}

// Of 50 concurrent calls for one name, each must end up in its own file holding exactly one whole
// 64 KiB body.
TEST_F(DownloadCommands, ConcurrentCallsForOneNameWriteDistinctCompleteFiles) {
  // Each answer is held by the server until all 50 requests are open at
  // once: only transfers that really run side by side get their bodies.
  constexpr unsigned kCalls = 50;
  std::vector<std::string> params;
  for (unsigned i = 0; i < kCalls; ++i) {
    params.push_back(file_params(server_.url("/gather/50/" + std::to_string(i)), "same.bin"));
  }
  for (const PageAnswer& answer : call_all("download_file", params)) EXPECT_TRUE(answer.success) << answer.text();

  const auto names = environment_.downloaded_names();
  ASSERT_EQ(names.size(), kCalls);
  std::set<std::string> bodies;
  for (unsigned i = 0; i < kCalls; ++i) bodies.insert(pattern_body(65536, i));
  for (const std::string& name : names) {
    // rfind at position 0 is a starts-with test.
    EXPECT_TRUE(name == "same.bin" || name.rfind("same-", 0) == 0) << name;
    // erase returns 1 only for a body not yet matched, so duplicated or mixed files fail.
    EXPECT_EQ(bodies.erase(saved(name)), 1u) << name << " is not one whole body";
  }
  EXPECT_TRUE(bodies.empty());
  // Each call shows its own Start and Success toast, 100 in all.
  EXPECT_EQ(toasts(*window_).size(), 2 * kCalls);
}

// Files of this process may grow to `bytes` at most while it lives: a write
// beyond fails part-way with EFBIG, as on a disk that fills up.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered; the saved value restores both limits later.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);  // the error, not the signal
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Restores the limit and the handler, so later writes in the process are unaffected.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_handler_;
};

// A 1 MiB body under a 256 KiB limit fails part-way, for both commands.
TEST_F(DownloadCommands, AWriteThatFailsPartWayLeavesNoFile) {
  const std::string body = pattern_body(1 << 20, 3);
  std::vector<PageAnswer> answers;
  {
    // The limit lives only in this block and is lifted before the unlimited call below.
    FileSizeLimit limit(256 * 1024);
    answers.push_back(save_bytes("cut.bin", body));
    answers.push_back(download(server_.url("/bytes/1048576/3"), "cut.bin"));
  }
  for (const PageAnswer& answer : answers) {
    EXPECT_FALSE(answer.success);
    // Error 27 is EFBIG, and both commands report the system's text for it.
    EXPECT_EQ(answer.text(), "File too large (os error 27)");
  }
  EXPECT_EQ(toasts(*window_), (std::vector<std::string>{kStart, kFailure, kStart, kFailure}));
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre());
  // Without the limit the same call saves the whole file.
  const PageAnswer unlimited = save_bytes("cut.bin", body);
  EXPECT_TRUE(unlimited.success) << unlimited.text();
  EXPECT_TRUE(saved("cut.bin") == body);
}

// An empty save still creates an empty file. The backslash name keeps only blob.bin, which is
// taken, so it becomes blob-1.bin.
TEST_F(DownloadCommands, BinaryBytesAreWrittenExactly) {
  expect_saved(save_bytes("empty.bin", ""));
  std::string mebibyte = pattern_body(1 << 20, 7);
  const PageAnswer large = save_bytes("blob.bin", mebibyte);
  EXPECT_TRUE(large.success) << large.text();
  const PageAnswer again = save_bytes("folder\\blob.bin", "second");
  EXPECT_TRUE(again.success) << again.text();
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre("blob-1.bin", "blob.bin", "empty.bin"));
  EXPECT_EQ(saved("empty.bin"), "");
  EXPECT_TRUE(saved("blob.bin") == mebibyte);
  EXPECT_EQ(saved("blob-1.bin"), "second");
}

// With LANG set to Chinese, the toasts switch to their Chinese texts.
TEST_F(DownloadCommands, ToastsFollowLang) {
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  EXPECT_TRUE(download(server_.url("/bytes/10/8"), "a.txt").success);
  EXPECT_FALSE(download("http://127.0.0.1:" + std::to_string(downloads_test::closed_port()), "b.txt").success);
  EXPECT_THAT(toasts(*window_), ElementsAre("开始下载中~", "下载成功，已保存到下载目录~", "开始下载中~",
                                            "下载失败，请检查你的网络连接~"));
}

// Unreadable arguments fail before any toast and before any file is touched.
TEST_F(DownloadCommands, UnreadableArgumentsAreRejectedWithoutToastOrFile) {
  struct Case {
    std::string command;
    std::string params;
    std::string text;
  };
  const Case cases[] = {
      {"download_file", R"({"url":5,"filename":"a"})",
       "invalid args `params` for command `download_file`: invalid type: integer `5`, expected a string"},
      {"download_file_by_binary", R"({"filename":"a","binary":"AAEC"})",
       "invalid args `params` for command `download_file_by_binary`: invalid type: string \"AAEC\", expected a "
       "sequence"},
      {"download_file_by_binary", R"({"filename":"a","binary":[1,256]})",
       "invalid args `params` for command `download_file_by_binary`: invalid value: integer `256`, expected u8"},
  };
  for (const Case& c : cases) {
    const PageAnswer answer = call(c.command, c.params);
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.text(), c.text);
  }
  EXPECT_THAT(toasts(*window_), ElementsAre());
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre());
}

TEST_F(DownloadCommands, WithoutTheMainWindowTheCallIsRejectedWithoutToast) {
  // A separate app with only a "settings" window, so "wexo" is missing.
  auto app = RuntimeApp::create();
  auto other = app->add_window("settings");
  for (const char* command : {"download_file", "download_file_by_binary"}) {
    auto page_call = downloads_test::make_call(
        command, R"({"params":{"url":")" + server_.url("/bytes/10/1") + R"(","filename":"a","binary":[]}})", other);
    const std::string id = page_call.reply.call_id;
    tovlen::dispatch_page_command(std::move(page_call));
    const PageAnswer answer = downloads_test::wait_for_answer(*other, id);
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.text(), "the main window `wexo` does not exist, so nothing can be downloaded");
  }
  // This app's runtime is stopped before the checks, as TearDown does for the fixture's app.
  app->stop_runtime();
  EXPECT_THAT(toasts(*other), ElementsAre());
  EXPECT_THAT(environment_.downloaded_names(), ElementsAre());
}

}  // namespace
