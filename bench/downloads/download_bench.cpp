// How fast download_file saves a large file from a local server, against
// curl -o of the same file in the same run, and how much the process's peak
// resident memory grows meanwhile; and the time to save a blob through
// download_file_by_binary.
//
//   download_bench [--mib N (1024)] [--rounds N (3)] [--blob-mib N (16)]
//
// The commands run as the page's calls do: through the dispatcher, on a real
// runtime and the real HTTP client, into a Downloads folder under a temporary
// home. Only the window is a recording one, so the time from the page's
// click to the call up to the dispatcher is not included; nor, for the blob,
// is the page's own work before the call.
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/invoke/dispatch.h"
#include "support/download_environment.h"
#include "support/page_calls.h"
#include "support/test_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Serves one file at /file with sendfile, so that the server costs the
// client nothing it would not cost with any server.
class FileServer {
 public:
  explicit FileServer(std::string path) : path_(std::move(path)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      std::perror("bench server");
      std::exit(1);
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FileServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }

 private:
  // One connection at a time: the measurements take turns.
  void serve() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      char request[4096];
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection, request, sizeof request, 0);
        if (got <= 0) break;
        head.append(request, static_cast<std::size_t>(got));
      }
      const int file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info {};
      ::fstat(file, &info);
      const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(info.st_size) +
                                   "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
      bool ok = ::send(connection, response.data(), response.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(response.size());
      off_t offset = 0;
      while (ok && offset < info.st_size) ok = ::sendfile(connection, file, &offset, info.st_size - offset) > 0;
      ::close(file);
      ::shutdown(connection, SHUT_WR);
      while (::recv(connection, request, sizeof request, 0) > 0) {
      }
      ::close(connection);
    }
  }

  std::string path_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// Sets the peak resident size back to the present one.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Measurement {
  double seconds;
  long peak_growth_kib;
};

Measurement run_command(downloads_test::RuntimeApp& app, const orvel::testing::RecordingWindow& window,
                        const orvel::Window& handle, const std::string& command, const std::string& arguments) {
  auto call = downloads_test::make_call(command, arguments, handle);
  const std::string id = call.reply.call_id;
  reset_peak_memory();
  const long before = status_kib("VmRSS");
  const auto start = Clock::now();
  tovlen::dispatch_page_command(std::move(call));
  const auto answer = downloads_test::wait_for_answer(window, id, std::chrono::seconds(600));
  const double seconds = seconds_since(start);
  if (!answer.success) {
    std::fprintf(stderr, "%s failed: %s\n", command.c_str(), answer.text().c_str());
    std::exit(1);
  }
  (void)app;
  return {seconds, status_kib("VmHWM") - before};
}

double run_curl(const std::string& url, const std::string& output) {
  const std::string command = "curl -sS -o '" + output + "' '" + url + "'";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return seconds_since(start);
}

void expect_size(const std::string& path, std::uintmax_t size) {
  if (std::filesystem::file_size(path) != size) {
    std::fprintf(stderr, "%s has the wrong size\n", path.c_str());
    std::exit(1);
  }
}

std::size_t option(int argc, char** argv, const char* name, std::size_t fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::strtoull(argv[i + 1], nullptr, 10);
  }
  return fallback;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = option(argc, argv, "--mib", 1024);
  const std::size_t rounds = std::max<std::size_t>(1, option(argc, argv, "--rounds", 3));
  const std::size_t blob_mib = option(argc, argv, "--blob-mib", 16);
  const std::uintmax_t size = static_cast<std::uintmax_t>(mib) << 20;

  downloads_test::DownloadEnvironment environment;
  const std::string source = environment.root() + "/source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    for (std::size_t piece = 0; piece < mib; ++piece) out << downloads_test::pattern_piece(piece << 20, 1 << 20, 1);
  }
  FileServer server(source);
  auto app = downloads_test::RuntimeApp::create();
  auto window = app->add_window("wexo");
  const std::string curl_output = environment.root() + "/curl.bin";
  const std::string saved = environment.download_path("large.bin");
  const std::string arguments =
      R"({"params":{"url":")" + server.url() + R"(","filename":"large.bin"}})";

  run_curl(server.url(), curl_output);  // warms the page cache and the server
  std::filesystem::remove(curl_output);

  std::vector<double> curl_seconds, our_seconds;
  long worst_growth_kib = 0;
  for (std::size_t round = 0; round < rounds; ++round) {
    curl_seconds.push_back(run_curl(server.url(), curl_output));
    expect_size(curl_output, size);
    std::filesystem::remove(curl_output);

    const Measurement ours = run_command(*app, *window, window, "download_file", arguments);
    expect_size(saved, size);
    std::filesystem::remove(saved);
    our_seconds.push_back(ours.seconds);
    worst_growth_kib = std::max(worst_growth_kib, ours.peak_growth_kib);
    std::printf("round %zu: curl %.3f s, download_file %.3f s, peak memory growth %.1f MiB\n", round + 1,
                curl_seconds.back(), ours.seconds, ours.peak_growth_kib / 1024.0);
  }
  const double ratio = median(curl_seconds) / median(our_seconds);
  std::printf("\n%zu MiB over loopback, median of %zu rounds:\n", mib, rounds);
  std::printf("  curl -o        %.3f s  (%.0f MiB/s)\n", median(curl_seconds), mib / median(curl_seconds));
  std::printf("  download_file  %.3f s  (%.0f MiB/s)\n", median(our_seconds), mib / median(our_seconds));
  std::printf("  throughput against curl: %.3f (goal >= 0.95)\n", ratio);
  std::printf("  peak resident memory growth: %.1f MiB at most (goal < 32 MiB)\n", worst_growth_kib / 1024.0);

  // The blob: the page sends its bytes as a JSON array of numbers, which the
  // shell parses before the dispatcher sees the call.
  const std::size_t blob_bytes = blob_mib << 20;
  const std::string pattern = downloads_test::pattern_body(blob_bytes, 2);
  std::string blob = R"({"params":{"filename":"blob.bin","binary":[)";
  for (std::size_t i = 0; i < blob_bytes; ++i) {
    if (i) blob += ',';
    blob += std::to_string(static_cast<unsigned char>(pattern[i]));
  }
  blob += "]}}";
  const auto parse_start = Clock::now();
  auto call = downloads_test::make_call("download_file_by_binary", blob, window);
  const double parse_seconds = seconds_since(parse_start);
  const auto start = Clock::now();
  const std::string id = call.reply.call_id;
  tovlen::dispatch_page_command(std::move(call));
  const auto answer = downloads_test::wait_for_answer(*window, id, std::chrono::seconds(600));
  const double blob_seconds = seconds_since(start);
  if (!answer.success) {
    std::fprintf(stderr, "download_file_by_binary failed: %s\n", answer.text().c_str());
    return 1;
  }
  expect_size(environment.download_path("blob.bin"), blob_bytes);
  std::printf("\n%zu MiB blob (%.1f MB of JSON):\n", blob_mib, blob.size() / 1e6);
  std::printf("  the shell's parse of the call  %.3f s\n", parse_seconds);
  std::printf("  dispatch to file saved         %.3f s\n", blob_seconds);
  app->stop_runtime();
  return 0;
}
