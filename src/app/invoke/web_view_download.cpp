#include "app/invoke/web_view_download.h"

#include "app/invoke/download_steps.h"
#include "util/free_download_path.h"

namespace tovlen {

orvel::Result<orvel::DownloadDestination> decide_web_view_download(const orvel::WebDownload& download) {
  show_start_toast(download.window);
  orvel::Result<DownloadTarget> target = choose_download_target(download.suggested_name);
  if (!target) return show_closing_toast(download.window, target.error()).error();
  return orvel::DownloadDestination{std::move(target).value().path, free_download_path};
}

void end_web_view_download(const orvel::WebDownload& download, const orvel::Result<std::string>& saved) {
  (void)show_closing_toast(download.window, saved ? orvel::Status() : orvel::Status(saved.error()));
}

orvel::DownloadHandler web_view_download_handler() {
  return orvel::DownloadHandler{decide_web_view_download, end_web_view_download};
}

}  // namespace tovlen
