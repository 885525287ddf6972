#include "app/invoke/download_file_by_binary.h"

#include "app/invoke/download_steps.h"
#include "app/invoke/file_writing.h"

namespace tovlen {

namespace {

orvel::Status save_bytes(const BinaryDownloadParams& params) {
  orvel::Result<DownloadTarget> target = choose_download_target(params.filename);
  if (!target) return target.error();
  orvel::Result<std::string> written = write_new_file(target.value().path, params.binary);
  if (!written) return written.error();
  return {};
}

}  // namespace

orvel::Status download_file_by_binary(orvel::AppHandle app, BinaryDownloadParams params) {
  orvel::Result<orvel::Window> window = find_main_window(app);
  if (!window) return window.error();
  show_start_toast(window.value());
  return show_closing_toast(window.value(), save_bytes(params));
}

}  // namespace tovlen
