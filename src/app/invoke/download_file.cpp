#include "app/invoke/download_file.h"

#include <memory>
#include <optional>

#include "app/invoke/download_steps.h"
#include "app/invoke/part_file.h"
#include "orvel/http.h"

namespace tovlen {

namespace {

// What a running download owns between the start of its transfer and its end.
struct RunningDownload {
  orvel::AppHandle app;
  orvel::Window window;
  DownloadTarget target;
  std::optional<PartFile> part;
  // Set when the file refused a chunk: that, not the aborted transfer, is
  // the failure to report.
  std::optional<orvel::Error> write_error;
  BodyDone done;
};

orvel::Error network_error(const orvel::Error& error) {
  return orvel::Error{"Network Error: " + error.message};
}

// On a worker: names the file, or discards it, and ends the body.
void conclude(const std::shared_ptr<RunningDownload>& download,
              const orvel::Result<orvel::http::Response>& transfer) {
  orvel::Status outcome;
  if (!transfer) {
    outcome = download->write_error ? *download->write_error : network_error(transfer.error());
  } else if (orvel::Result<std::string> saved = download->part->publish(download->target.path); !saved) {
    outcome = saved.error();
  }
  // The temporary file goes before the answer, whoever still holds a share of
  // this download.
  download->part.reset();
  BodyDone done = std::move(download->done);
  done(show_closing_toast(download->window, std::move(outcome)));
}

}  // namespace

void download_file(orvel::AppHandle app, DownloadFileParams params, BodyDone done) {
  orvel::Result<orvel::Window> window = find_main_window(app);
  if (!window) {
    done(window.error());
    return;
  }
  show_start_toast(window.value());
  auto fail = [&](orvel::Error error) { done(show_closing_toast(window.value(), std::move(error))); };

  orvel::Result<DownloadTarget> target = choose_download_target(params.filename);
  if (!target) return fail(target.error());
  orvel::Result<orvel::http::Client> client = orvel::http::build_client();
  if (!client) return fail(network_error(client.error()));
  // A server's error page, an empty success or a part of the file is no
  // copy of the file that was asked for.
  client.value().settings.fail_unless_whole = true;
  orvel::Result<orvel::http::Request> request = orvel::http::build_request("GET", params.url);
  if (!request) return fail(request.error());
  orvel::Result<PartFile> part = PartFile::create(target.value().folder);
  if (!part) return fail(part.error());

  auto download = std::make_shared<RunningDownload>(RunningDownload{
      app, window.value(), std::move(target).value(), std::move(part).value(), std::nullopt, std::move(done)});
  orvel::http::send_request(
      client.value(), std::move(request).value(),
      // On the transfer thread, in order: each chunk goes straight to the
      // file (into the page cache, which does not keep the thread waiting),
      // so memory stays flat whatever the body's size and no chunk has to be
      // queued for a worker.
      [download](const char* data, std::size_t size) -> orvel::Status {
        orvel::Status written = download->part->write(data, size);
        if (!written) download->write_error = written.error();
        return written;
      },
      [download](orvel::Result<orvel::http::Response> transfer) {
        orvel::spawn_task(download->app, [download, transfer = std::move(transfer)] {
          conclude(download, transfer);
        });
      });
}

}  // namespace tovlen
