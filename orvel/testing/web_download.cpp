/*
 * Plays out a web view download. The handler decides first; a refusal gives an outcome with
 * accepted false, and finished is never called. Otherwise the body goes to a temporary file in the
 * destination's directory, is published under a free name, and finished receives the saved path or
 * the error.
 */
#include "orvel/testing/web_download.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "orvel/file_publish.h"
#include "orvel/paths.h"

namespace orvel::testing {

namespace {

Result<std::string> write_and_publish(const DownloadDestination& destination, const std::string& body) {
  const auto slash = destination.path.rfind('/');
  std::string temporary =
      join_path(slash == std::string::npos ? "." : destination.path.substr(0, slash), ".download-XXXXXX");
  // mkstemp fills in the XXXXXX in place, hence the mutable buffer.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return Error{os_error_text(errno)};
  // One write; a short write counts as failure.
  const bool written = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ::close(fd);
  if (!written) {
    ::unlink(temporary.c_str());
    return Error{"the body could not be written"};
  }
  Result<std::string> saved = name_at_free_path(
      destination.path,
      [&](const std::string& candidate) { return rename_without_replacing(temporary, candidate); },
      destination.next_path);
  // The temporary is removed when no name could be taken.
  if (!saved) ::unlink(temporary.c_str());
  return saved;
}

}  // namespace

WebDownloadOutcome run_web_download(const DownloadHandler& handler, const Window& window,
                                    std::string url, std::string suggested_name,
                                    std::optional<std::string> body) {
  const WebDownload download{window, std::move(url), std::move(suggested_name)};
  Result<DownloadDestination> decided = handler.decide(download);
  if (!decided) return {};
  Result<std::string> saved =
      body ? write_and_publish(decided.value(), *body) : Result<std::string>(Error{"the transfer broke off"});
  handler.finished(download, saved);
  return WebDownloadOutcome{true, std::move(saved)};
}

}  // namespace orvel::testing
