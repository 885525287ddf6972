#include "app/invoke/web_view_download.h"

#include "app/invoke/address_file_name.h"
#include "app/invoke/download_steps.h"
#include "util/free_download_path.h"

namespace tovlen {

namespace {

// The engine's suggestion for an address that ends in "/" is that address's
// path: nothing after its last separator, as with no suggestion at all.
// (A suggestion of "." or ".." does name something, and is refused.)
bool suggests_no_name(std::string_view suggested) {
  return suggested.empty() || suggested.find_last_of("/\\") == suggested.size() - 1;
}

}  // namespace

orvel::Result<orvel::DownloadDestination> decide_web_view_download(const orvel::WebDownload& download) {
  show_start_toast(download.window);
  const std::string name =
      suggests_no_name(download.suggested_name) ? address_file_name(download.url) : download.suggested_name;
  orvel::Result<DownloadTarget> target = choose_download_target(name);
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
